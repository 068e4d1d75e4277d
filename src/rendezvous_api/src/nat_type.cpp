#include "rendezvous_api/nat_type.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "jvq_common/base/log.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/config/socks.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "log_target.hpp"
#include "rendezvous_api/address.hpp"
#include "rendezvous_api/public_ipv6.hpp"
#include "rendezvous_api/rendezvous_stream.hpp"

namespace rendezvous_api {

namespace {

constexpr std::uint64_t kSocksWsTimeoutMs = 1000;
constexpr std::uint32_t kMaxBackoffSeconds = 300;

std::atomic<bool> g_nat_test_running{false};

struct Fetcher {
  std::mutex mu;
  SocksWsFetcher fetch;
};
Fetcher& fetcher() {
  static auto* f = new Fetcher;
  return *f;
}

// Clears the running flag on every way out of the test, a failure and an abandoned one included.
struct RunningFlag {
  ~RunningFlag() { g_nat_test_running.store(false); }
};

asio::awaitable<void> nat_test_loop(testing_hooks::NatThreadOptions options) {
  if (g_nat_test_running.exchange(true)) co_return;
  RunningFlag running;
  try {
    co_await fetch_socks_ws_over_ipc(kSocksWsTimeoutMs);
    if (!is_direct_mode()) {
      (void)jvq_common::config::set_nat_type(kNatSymmetric);
      co_return;
    }
    std::uint32_t backoff = 0;
    for (unsigned attempt = 1;; ++attempt) {
      std::optional<Result<bool>> result;
      try {
        result = co_await test_nat_type(options.limits);
      } catch (const std::exception&) {
        // An attempt that threw counts as one that found nothing.
      }
      if (result && !*result) JVQ_ERROR(kTarget, "test nat: {}", result->error().message);
      if (result && *result && **result) co_return;
      if (jvq_common::config::get_nat_type() != kNatUnknown) co_return;
      if (options.max_attempts != 0 && attempt >= options.max_attempts) co_return;
      backoff = next_nat_backoff(backoff);
      if (options.sleep) {
        options.sleep(std::chrono::seconds(backoff));
      } else {
        // A timer, not a sleep: the worker's end cancels it at once.
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::seconds(backoff));
        co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
      }
    }
  } catch (const std::exception& e) {
    JVQ_ERROR(kTarget, "test nat: {}", e.what());
  }
}

asio::awaitable<void> ipv6_probe(Ipv6ProbeSettings settings) {
  auto handle = co_await probe_local_ipv6(std::move(settings));
  if (handle) co_await handle->wait();
}

// The NAT test and the IPv6 probe run on one thread of their own, started when they are
// asked for and ending when neither has work left; asking again while it runs adds to it.
// The thread is joined at exit (or by stop_nat_test), which abandons what still waits.
class NatWorker {
 public:
  ~NatWorker() { stop(); }

  void start(const testing_hooks::NatThreadOptions& nat, const Ipv6ProbeSettings& probe) {
    std::lock_guard lk(mu_);
    if (active_ == 0) {
      // A thread that is still there has no work left and returns without our lock.
      if (thread_.joinable()) thread_.join();
      io_ = std::make_unique<asio::io_context>(1);
      work_.emplace(io_->get_executor());
      try {
        thread_ = std::thread([io = io_.get()] { io->run(); });
      } catch (const std::exception& e) {
        JVQ_ERROR(kTarget, "Failed to start the NAT test: {}", e.what());
        work_.reset();
        io_.reset();
        return;
      }
    }
    launch(ipv6_probe(probe));
    launch(nat_test_loop(nat));
  }

  void stop() {
    std::thread t;
    {
      std::lock_guard lk(mu_);
      if (io_) io_->stop();
      t = std::move(thread_);
    }
    if (t.joinable()) t.join();
    std::unique_ptr<asio::io_context> io;
    {
      std::lock_guard lk(mu_);
      work_.reset();
      active_ = 0;
      io = std::move(io_);
    }
    // Destroying the context ends the coroutines it still held.
    io.reset();
  }

 private:
  // Under mu_.
  void launch(asio::awaitable<void> op) {
    ++active_;
    asio::co_spawn(*io_, std::move(op), [this](std::exception_ptr) {
      std::lock_guard lk(mu_);
      if (--active_ == 0) work_.reset();
    });
  }

  std::mutex mu_;
  std::unique_ptr<asio::io_context> io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::size_t active_ = 0;
};

NatWorker& nat_worker() {
  static NatWorker w;
  return w;
}

}  // namespace

bool is_direct_mode() {
  return !jvq_common::config::get_socks() &&
         !jvq_common::is_websocket_allowed();
}

void maybe_start_nat_test(bool was_direct) {
  const bool relayed_now = !is_direct_mode();
  if (relayed_now == was_direct) spawn_nat_test_thread();
}

void spawn_nat_test_thread() { nat_worker().start({}, {}); }

void stop_nat_test() { nat_worker().stop(); }

void set_socks_ws_fetcher(SocksWsFetcher f) {
  auto& s = fetcher();
  std::lock_guard lk(s.mu);
  s.fetch = std::move(f);
}

asio::awaitable<SocksWs> fetch_socks_ws_over_ipc(std::uint64_t timeout_ms) {
  SocksWsFetcher fetch;
  {
    auto& s = fetcher();
    std::lock_guard lk(s.mu);
    fetch = s.fetch;
  }
  std::optional<SocksWs> got;
  if (fetch) got = co_await fetch(timeout_ms);
  if (!got)
    co_return SocksWs{jvq_common::config::get_socks(),
                      jvq_common::config::get_text(jvq_common::config::keys::kAllowWebsocket)};
  (void)jvq_common::config::set_socks(got->first);
  (void)jvq_common::config::set_text(jvq_common::config::keys::kAllowWebsocket, got->second);
  co_return *got;
}

asio::awaitable<Result<bool>> test_nat_type(NatTestLimits limits) {
  JVQ_INFO(kTarget, "Testing nat ...");
  const auto start = std::chrono::steady_clock::now();
  const std::string first = jvq_common::config::get_rendezvous_server();
  const std::string servers[2] = {first, increase_port(first, -1)};
  RendezvousMessage request;
  request.mutable_test_nat_request().serial = jvq_common::config::get_serial();

  std::optional<jvq_common::tcp::endpoint> local;
  std::int32_t ports[2] = {0, 0};
  const jvq_common::TransportPolicy policy = jvq_common::transport_policy();
  for (int i = 0; i < 2; ++i) {
    // The second connection leaves from the first one's address and port.
    auto stream = co_await jvq_common::proxy_connect(servers[i], local, limits.connect_ms, policy);
    if (!stream) co_return std::unexpected(stream.error());
    if (i == 0) {
      local = stream->connection_info().local_addr;
      if (local)
        (void)jvq_common::config::set(jvq_common::config::keys::kLocalIpAddr,
                                      local->address().to_string());
    }
    auto sent = co_await jvq_common::stream_send_msg(*stream, request);
    if (!sent) co_return std::unexpected(sent.error());
    auto answer = co_await next_rendezvous_message(*stream, limits.answer_ms);
    if (!answer) break;
    if (const auto* r = answer->test_nat_response()) {
      JVQ_DEBUG(kTarget, "Got nat response from {}: port={}", servers[i], r->port);
      ports[i] = r->port;
      // These connections are never secured: a server list from one of them could
      // come from anyone on the path, so it must not redirect later connections.
      if (r->cu) JVQ_DEBUG(kTarget, "Ignoring configuration update from an unsecured connection");
    }
  }
  if (ports[0] <= 0 || ports[1] <= 0) co_return false;
  const std::int32_t type = ports[0] == ports[1] ? kNatAsymmetric : kNatSymmetric;
  (void)jvq_common::config::set_nat_type(type);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  JVQ_INFO(kTarget, "Tested nat type: {} in {}ms", nat_type_name(type), ms.count());
  co_return true;
}

std::uint32_t next_nat_backoff(std::uint32_t previous) {
  const std::uint64_t next = 2 * std::uint64_t{previous} + 1;
  return next < kMaxBackoffSeconds ? static_cast<std::uint32_t>(next) : kMaxBackoffSeconds;
}

namespace testing_hooks {

void run_nat_test_thread(const NatThreadOptions& options) {
  asio::io_context io(1);
  asio::co_spawn(io, nat_test_loop(options), asio::detached);
  io.run();
}

bool nat_test_running() { return g_nat_test_running.load(); }

}  // namespace testing_hooks

}  // namespace rendezvous_api
