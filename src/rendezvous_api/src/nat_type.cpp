#include "rendezvous_api/nat_type.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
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

// Clears the running flag on every way out of the thread, a failure included.
struct RunningFlag {
  ~RunningFlag() { g_nat_test_running.store(false); }
};

// Runs one coroutine to completion on a runtime of its own.
template <class T>
std::optional<T> run_on_own_runtime(asio::awaitable<T> op) {
  asio::io_context io(1);
  std::optional<T> out;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e, T value) {
    if (!e) out = std::move(value);
  });
  io.run();
  return out;
}

}  // namespace

bool is_direct_mode() {
  return !jvq_common::config::get_socks() &&
         !jvq_common::config::get(jvq_common::config::keys::kAllowWebsocket);
}

void maybe_start_nat_test(bool was_direct) {
  const bool relayed_now = !is_direct_mode();
  if (relayed_now == was_direct) spawn_nat_test_thread();
}

void spawn_nat_test_thread() {
  try {
    std::thread(ipv6_probe_thread_main).detach();
    std::thread(nat_test_thread_main).detach();
  } catch (const std::exception& e) {
    JVQ_ERROR(kTarget, "Failed to start the NAT test: {}", e.what());
  }
}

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
    if (i == 0 && stream->tcp()) {
      local = stream->tcp()->local_addr();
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
  if (g_nat_test_running.exchange(true)) return;
  RunningFlag running;
  try {
    run_on_own_runtime(fetch_socks_ws_over_ipc(kSocksWsTimeoutMs));
    if (!is_direct_mode()) {
      (void)jvq_common::config::set_nat_type(kNatSymmetric);
      return;
    }
    std::uint32_t backoff = 0;
    for (unsigned attempt = 1;; ++attempt) {
      auto result = run_on_own_runtime(test_nat_type(options.limits));
      if (result && !*result) JVQ_ERROR(kTarget, "test nat: {}", result->error().message);
      if (result && *result && **result) return;
      if (jvq_common::config::get_nat_type() != kNatUnknown) return;
      if (options.max_attempts != 0 && attempt >= options.max_attempts) return;
      backoff = next_nat_backoff(backoff);
      options.sleep(std::chrono::seconds(backoff));
    }
  } catch (const std::exception& e) {
    JVQ_ERROR(kTarget, "test nat: {}", e.what());
  }
}

bool nat_test_running() { return g_nat_test_running.load(); }

}  // namespace testing_hooks

void nat_test_thread_main() {
  testing_hooks::NatThreadOptions options;
  // std::this_thread::sleep_for continues after an interrupted sleep.
  options.sleep = [](std::chrono::seconds s) { std::this_thread::sleep_for(s); };
  testing_hooks::run_nat_test_thread(options);
}

void ipv6_probe_thread_main() {
  try {
    asio::io_context io(1);
    asio::co_spawn(
        io,
        []() -> asio::awaitable<void> {
          auto handle = co_await probe_local_ipv6();
          if (handle) co_await handle->wait();
        },
        [](std::exception_ptr) {});
    io.run();
  } catch (const std::exception& e) {
    JVQ_ERROR(kTarget, "Failed building the Runtime: {}", e.what());
  }
}

}  // namespace rendezvous_api
