#pragma once
// The one entry that opens a ConnStream to a server address given as text: a WebRTC
// endpoint, a WebSocket URL, or host and port over TCP (directly or through the
// policy's proxy).
#include <cstdint>
#include <string>
#include <string_view>

#include "jvq_common/transport/conn_stream.hpp"
#include "jvq_common/transport/policy.hpp"

namespace jvq_common {

asio::awaitable<Result<ConnStream>> connect_transport(std::string target, std::uint64_t timeout_ms,
                                                      TransportPolicy policy);

// When the policy allows WebSocket, a plain rendezvous or relay address becomes the
// WebSocket URL of the same server; otherwise (and whenever it cannot be rewritten)
// the text comes back unchanged.
std::string to_websocket_url(std::string_view addr, const TransportPolicy& policy);

// Whether the whole text is a dotted IPv4 address with an optional ":port".
bool is_ipv4_with_optional_port(std::string_view text);

}  // namespace jvq_common
