#include "rendezvous_api/server_latency.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/asio/strand.hpp>

#include <atomic>

#include "jvq_common/base/log.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/socket_client.hpp"
#include "log_target.hpp"
#include "rendezvous_api/address.hpp"

namespace rendezvous_api {

namespace {

// Runs in progress; the table is emptied by the last one to end.
std::atomic<int> g_active_runs{0};

struct RunGuard {
  RunGuard() { ++g_active_runs; }
  ~RunGuard() {
    if (--g_active_runs == 0) jvq_common::config::reset_server_latencies();
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

}  // namespace

asio::awaitable<void> measure_server_latency(std::string server, std::uint64_t connect_timeout_ms) {
  const auto start = std::chrono::steady_clock::now();
  auto stream = co_await jvq_common::connect_transport(check_port(server), connect_timeout_ms,
                                                       jvq_common::transport_policy());
  std::int64_t latency = -1;
  if (stream) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    latency = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  }
  jvq_common::config::update_server_latency(server, latency);
}

asio::awaitable<void> rendezvous_server_test(std::vector<std::string> servers,
                                             std::uint64_t connect_timeout_ms) {
  if (servers.size() < 2) co_return;
  RunGuard run;
  auto ex = co_await asio::this_coro::executor;
  // Every measurement runs as its own task; the run ends when all have reported.
  using Done = asio::experimental::channel<void(boost::system::error_code)>;
  auto done = std::make_shared<Done>(ex, servers.size());
  for (auto& s : servers) {
    asio::co_spawn(ex, measure_server_latency(std::move(s), connect_timeout_ms),
                   [done](std::exception_ptr) { done->try_send(boost::system::error_code{}); });
  }
  for (std::size_t i = 0; i < servers.size(); ++i)
    co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
}

void run_rendezvous_server_test() {
  try {
    asio::io_context io(1);
    asio::co_spawn(io, rendezvous_server_test(jvq_common::config::get_rendezvous_servers()),
                   [](std::exception_ptr) {});
    io.run();
  } catch (const std::exception& e) {
    JVQ_ERROR(kTarget, "Failed building the Runtime: {}", e.what());
  }
}

void spawn_rendezvous_server_test() {
  // On a strand: the measurements report to one channel.
  auto& runtime = jvq_common::Runtime::current_or_process();
  asio::co_spawn(asio::make_strand(runtime.executor()),
                 rendezvous_server_test(jvq_common::config::get_rendezvous_servers()),
                 [](std::exception_ptr) {});
}

namespace testing_hooks {
int rendezvous_server_tests_running() { return g_active_runs.load(); }
}  // namespace testing_hooks

}  // namespace rendezvous_api
