#pragma once
// The STUN and TURN servers handed to the WebRTC stack, from the text of the option
// "ice-servers": comma-separated URLs, unusable ones dropped, and a built-in set of
// public STUN servers in front whenever no STUN server is named.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jvq_common::webrtc {

struct IceServer {
  std::vector<std::string> urls;  // "scheme:host:port"
  std::string username;
  std::string credential;
  bool operator==(const IceServer&) const = default;
};

inline constexpr std::uint16_t DEFAULT_ICE_PORT = 3478;

// Never fails; every entry it cannot use is dropped (some with a warning).
std::vector<IceServer> load_ice_servers(std::string_view text);

// The entry put first when the text names no STUN server.
IceServer builtin_stun_server();

}  // namespace jvq_common::webrtc
