#pragma once
// The rendezvous server latency test: with two or more configured servers, time a
// connection to each (the way real rendezvous connections are made) and let the
// configuration store make the fastest reachable one the server in use.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace rendezvous_api {

namespace asio = boost::asio;

inline constexpr std::uint64_t kServerConnectTimeoutMs = 18000;

// Starts the test as a task of the caller's runtime (Runtime::current_or_process) and
// returns at once.
void spawn_rendezvous_server_test();
// The test on the calling thread, with an io_context of its own, until it ends.
void run_rendezvous_server_test();

// The test over the given servers (fewer than two: nothing happens). The latency table
// is emptied when the last of overlapping runs ends, so runs never erase each other's
// measurements.
asio::awaitable<void> rendezvous_server_test(
    std::vector<std::string> servers, std::uint64_t connect_timeout_ms = kServerConnectTimeoutMs);

// Connects to one server (the default port added) and records the time taken in
// microseconds, -1 when it cannot be reached, under the server text as configured.
asio::awaitable<void> measure_server_latency(
    std::string server, std::uint64_t connect_timeout_ms = kServerConnectTimeoutMs);

namespace testing_hooks {
// Runs of the test in progress in this process.
int rendezvous_server_tests_running();
}  // namespace testing_hooks

}  // namespace rendezvous_api
