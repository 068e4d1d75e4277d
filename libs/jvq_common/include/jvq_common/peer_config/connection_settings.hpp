#pragma once
// What the session client asks of its settings before and while it connects.
#include <cstdint>

#include "jvq_common/transport/policy.hpp"

namespace jvq_common {

// Whether connections go through a proxy: exactly when the proxy settings in force
// name one (forced "proxy-url", the saved proxy, or a default "proxy-url").
bool is_proxy_set();
// Option "allow-websocket" is exactly "Y".
bool is_websocket_allowed();
// The transport policy of the settings in force, read once for one connection.
TransportPolicy transport_policy();
// The same for a WebRTC connection and a KCP conversation.
WebRtcPolicy webrtc_policy();
KcpPolicy kcp_policy();
// Whether the usable ICE servers of option "ice-servers" include a TURN server.
bool has_turn_server();
// 15 bits from the wall clock's nanoseconds; two calls make a hole-punch token.
std::uint16_t time_random15();
// The same for a given count of nanoseconds since the epoch.
std::uint16_t time_random15(std::uint64_t nanos_since_epoch);

}  // namespace jvq_common
