#pragma once
// The NAT-type test: two TCP connections from one local address and port to the
// rendezvous port and the port below it; the server tells on each which source port
// it saw. The same port twice means ASYMMETRIC, two ports SYMMETRIC. A device that
// reaches the servers through a proxy or WebSocket is SYMMETRIC without a test.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace rendezvous_api {

namespace asio = boost::asio;
using jvq_common::Result;

inline constexpr std::int32_t kNatUnknown = 0;
inline constexpr std::int32_t kNatAsymmetric = 1;
inline constexpr std::int32_t kNatSymmetric = 2;

// No proxy configured and "allow-websocket" is not "Y".
bool is_direct_mode();

// Starts the NAT-type test and the public-IPv6 probe when the connection mode changed
// from `was_direct`; returns at once.
void maybe_start_nat_test(bool was_direct);
// Starts the public-IPv6 probe and the NAT-type test on their worker thread, which ends
// when both are done; while it runs, they join it instead of starting a thread. A NAT
// test that is still running is not started again.
void spawn_nat_test_thread();
// Abandons what the worker still does and joins its thread; also done at exit.
void stop_nat_test();

// The user's proxy settings and "allow-websocket" as the host agent holds them.
using SocksWs = std::pair<std::optional<jvq_common::config::Socks5Server>, std::string>;
// Asks the host agent over IPC; installed by the IPC layer. Nothing: no answer.
using SocksWsFetcher =
    std::function<asio::awaitable<std::optional<SocksWs>>(std::uint64_t timeout_ms)>;
void set_socks_ws_fetcher(SocksWsFetcher fetcher);
// Stores what the host agent answered and returns it; without an answer the local
// settings, unchanged.
asio::awaitable<SocksWs> fetch_socks_ws_over_ipc(std::uint64_t timeout_ms);

struct NatTestLimits {
  std::uint64_t connect_ms = 18000;
  std::uint64_t answer_ms = 18000;
};
// true: a type was found and stored; false: none found.
asio::awaitable<Result<bool>> test_nat_type(NatTestLimits limits = {});

// Seconds to wait after a failed attempt: 1, 3, 7, ... 255, then 300.
std::uint32_t next_nat_backoff(std::uint32_t previous);

namespace testing_hooks {
struct NatThreadOptions {
  NatTestLimits limits;
  // Called for each back-off instead of waiting on a timer.
  std::function<void(std::chrono::seconds)> sleep;
  // Number of attempts after which the thread gives up (0: none).
  unsigned max_attempts = 0;
};
// The worker's NAT test, run on the caller's thread.
void run_nat_test_thread(const NatThreadOptions& options);
bool nat_test_running();
}  // namespace testing_hooks

}  // namespace rendezvous_api
