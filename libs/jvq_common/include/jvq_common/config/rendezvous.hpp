#pragma once
// Which rendezvous server to use, and the latency table that picks the fastest.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jvq_common::config {

inline constexpr std::uint16_t RENDEZVOUS_PORT = 21116;
// The product's built-in server list (host names without port).
std::vector<std::string> builtin_rendezvous_servers();

// The address to connect to; always holds a ':'.
std::string get_rendezvous_server();
// The candidate servers, in order; never empty.
std::vector<std::string> get_rendezvous_servers();
// Records one connect time (microseconds; 0 or below: failed) and remembers the
// fastest server so far in Config2.rendezvous_server.
void update_server_latency(std::string_view server, std::int64_t latency_us);
void reset_server_latencies();
// The largest value in the latency table; 0 when it is empty.
std::int64_t largest_server_latency();
// The built-in setting "register-device" is exactly "N".
bool no_register_device();

}  // namespace jvq_common::config
