#include "jvq_common/peer_config/connection_settings.hpp"

#include <chrono>
#include <shared_mutex>

#include "config/state.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/config/socks.hpp"
#include "jvq_common/webrtc/ice_servers.hpp"

namespace jvq_common {

bool is_proxy_set() {
  using config::OptionTable;
  if (config::option_table_value(OptionTable::OverrideSettings, config::keys::kProxyUrl.name)) return true;
  {
    auto& state = config::detail::config2_state();
    std::shared_lock lock(state.mu);
    if (state.rec.socks) return true;
  }
  return config::option_table_value(OptionTable::DefaultSettings, config::keys::kProxyUrl.name).has_value();
}

bool is_websocket_allowed() { return config::get(config::keys::kAllowWebsocket); }

TransportPolicy transport_policy() {
  namespace keys = config::keys;
  TransportPolicy p;
  p.allow_websocket = is_websocket_allowed();
  p.secure_websocket = config::get(keys::kApiServer).starts_with("https");
  p.rendezvous_server = config::get_rendezvous_server();
  p.allow_insecure_tls_fallback = config::get(keys::kAllowInsecureTlsFallback);
  p.proxy = config::get_socks();
  p.webrtc = webrtc_policy();
  return p;
}

WebRtcPolicy webrtc_policy() {
  return {config::get(config::keys::kIceServers),
          config::get(config::keys::kAllowWebrtcCongestionControl)};
}

KcpPolicy kcp_policy() { return {config::get(config::keys::kAllowKcpCongestionControl)}; }

bool has_turn_server() {
  for (const auto& server : webrtc::load_ice_servers(config::get(config::keys::kIceServers)))
    for (const auto& url : server.urls)
      if (url.starts_with("turn:") || url.starts_with("turns:")) return true;
  return false;
}

std::uint16_t time_random15(std::uint64_t nanos_since_epoch) {
  auto n = static_cast<std::uint32_t>(nanos_since_epoch);
  n ^= n << 13;
  n ^= n >> 7;
  return static_cast<std::uint16_t>(n & 0x7fff);
}

std::uint16_t time_random15() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Before the epoch there is no count of nanoseconds: the clock's distance from it serves.
  return time_random15(static_cast<std::uint64_t>(ns < 0 ? -ns : ns));
}

}  // namespace jvq_common
