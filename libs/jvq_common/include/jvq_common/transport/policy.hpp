#pragma once
// What a connection needs to know of the settings. The caller reads them once and
// hands the value down; the transport itself reads no settings.
#include <optional>
#include <string>

#include "jvq_common/config/records.hpp"

namespace jvq_common {

// What a WebRTC connection needs to know of the settings.
struct WebRtcPolicy {
  // The STUN and TURN servers, as option "ice-servers" gives them.
  std::string ice_servers;
  // The data channels' association runs with congestion control.
  bool congestion_control = false;
};

// What a KCP conversation needs to know of the settings.
struct KcpPolicy {
  // The conversation runs with a congestion window.
  bool congestion_control = false;
};

struct TransportPolicy {
  // Plain server addresses are reached over WebSocket instead of TCP.
  bool allow_websocket = false;
  // A named host's WebSocket URL is "wss" (the API server is served over https).
  bool secure_websocket = false;
  // "host:port" of the rendezvous server: WebSocket ports and paths are chosen relative
  // to its port.
  std::string rendezvous_server;
  // A failed certificate check may be retried accepting the certificate.
  bool allow_insecure_tls_fallback = false;
  // The proxy to tunnel TCP through; none: direct.
  std::optional<config::Socks5Server> proxy;
  // For "webrtc://" targets.
  WebRtcPolicy webrtc;
};

}  // namespace jvq_common
