#include "jvq_common/transport/socket_client.hpp"

#include <algorithm>

#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/webrtc_carrier.hpp"
#include "jvq_common/transport/websocket.hpp"

namespace jvq_common {

namespace {
constexpr std::int32_t kDefaultRendezvousPort = 21116;

// (?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?) over the whole of `s`.
bool octet(std::string_view s) {
  if (s.empty() || s.size() > 3 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (s.size() == 3) {
    if (s[0] == '2') return s[1] < '5' || (s[1] == '5' && s[2] <= '5');
    return s[0] == '0' || s[0] == '1';
  }
  return true;
}
}  // namespace

// The IPv4 pattern of the address rules, matched by hand:
//   ^(?:octet)\.(?:octet)\.(?:octet)\.(?:octet)(:\d+)?$
bool is_ipv4_with_optional_port(std::string_view t) {
  auto colon = t.find(':');
  std::string_view addr = t.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view port = t.substr(colon + 1);
    if (port.empty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  int parts = 0;
  std::size_t pos = 0;
  for (;;) {
    auto dot = addr.find('.', pos);
    if (!octet(
            addr.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos)))
      return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts == 4;
}

std::string to_websocket_url(std::string_view t, const TransportPolicy& policy) {
  if (!policy.allow_websocket) return std::string(t);
  if (t.empty()) return {};
  if (t.starts_with("ws://") || t.starts_with("wss://")) return std::string(t);
  auto hp = parse_host_port(t);
  if (!hp) return std::string(t);
  auto [host, port] = *hp;
  std::int32_t r = kDefaultRendezvousPort;
  if (auto rs = parse_host_port(policy.rendezvous_server)) r = rs->second;
  // Ports near the 32-bit limit cannot be moved; such a text is left as it is.
  if (port > INT32_MAX - 3) return std::string(t);
  std::int32_t ws_port = port + 2;
  const char* path = "/ws/relay";
  if (port == r) {
    path = "/ws/id";
  } else if (port == r - 1) {
    ws_port = port + 3;
    path = "/ws/id";
  }
  if (is_ipv4_with_optional_port(t) || is_ipv6_with_port(t))
    return "ws://" + host + ":" + std::to_string(ws_port);
  std::string scheme = policy.secure_websocket ? "wss" : "ws";
  return scheme + "://" + host + path;
}

asio::awaitable<Result<ConnStream>> connect_transport(std::string target, std::uint64_t timeout_ms,
                                                      TransportPolicy policy) {
  if (target.size() >= 9 && target.starts_with("webrtc://"))
    co_return co_await webrtc_stream_connect(std::move(target), timeout_ms,
                                             std::move(policy.webrtc));
  std::string url = to_websocket_url(target, policy);
  if (url.starts_with("ws://") || url.starts_with("wss://"))
    co_return co_await websocket_connect(std::move(url), timeout_ms, std::move(policy));
  co_return co_await connect_via_proxy_transport(std::move(target), std::nullopt, timeout_ms,
                                                 std::move(policy));
}

}  // namespace jvq_common
