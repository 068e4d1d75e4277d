#include "vqk_defaults/defaults.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/option_batch.hpp"

namespace vqk_defaults {

namespace config = jvq_common::config;
namespace keys = config::keys;

namespace {

constexpr std::string_view kTarget = "libcorvella::vqk_defaults";

bool empty_option(const keys::Text& key) { return config::get_text(key).empty(); }

// A failed save is the store's affair (it logs); start-up goes on.
void store(const keys::Text& key, const std::string& value) { (void)config::set(key, value); }

}  // namespace

BuiltinServers builtin_servers() {
  const std::string host = QUILLON_BUILTIN_RENDEZVOUS_HOST;
  return {"stun:" + host + ":3478", QUILLON_BUILTIN_API_SERVER, host, host + ":21117",
          QUILLON_RENDEZVOUS_SERVER_KEY};
}

void apply_builtin_ice_servers(const BuiltinServers& servers) {
  std::string ice(jvq_common::utf8::trim_white_space(servers.ice_servers));
  if (ice.empty() || !empty_option(keys::kIceServers)) return;
  store(keys::kIceServers, ice);
  JVQ_INFO(kTarget, "built-in ICE servers applied");
}

void apply_builtin_server_defaults(const BuiltinServers& servers) {
  if (empty_option(keys::kApiServer)) {
    store(keys::kApiServer, servers.api_server);
    JVQ_INFO(kTarget, "account api server default applied: {}", servers.api_server);
  }
  if (empty_option(keys::kCustomRendezvousServer)) {
    store(keys::kCustomRendezvousServer, servers.rendezvous_host);
    if (empty_option(keys::kRelayServer)) store(keys::kRelayServer, servers.relay_server);
    if (empty_option(keys::kKey)) store(keys::kKey, servers.key);
    JVQ_INFO(kTarget, "self-hosted server defaults applied: {}, relay {}", servers.rendezvous_host,
             servers.relay_server);
  }
  // Forced last: set_option refuses a key the override table holds.
  using Entries = std::vector<std::pair<std::string, std::string>>;
  config::insert_option_settings(config::OptionTable::OverrideSettings,
                                 Entries{{"custom-rendezvous-server", servers.rendezvous_host},
                                         {"relay-server", servers.relay_server},
                                         {"key", servers.key},
                                         {"api-server", servers.api_server},
                                         {"allow-insecure-tls-fallback", "N"},
                                         {"direct-server", "N"}});
  config::insert_option_settings(
      config::OptionTable::OverrideLocalSettings,
      Entries{{"enable-tcp-punch", "Y"}, {"enable-udp-punch", "N"}, {"enable-ipv6-punch", "N"}});
  config::insert_option_settings(config::OptionTable::BuiltinSettings,
                                 Entries{{"hide-server-settings", "Y"}});
  config::insert_option_settings(config::OptionTable::OverrideSettings,
                                 Entries{{"enable-remote-printer", "N"}});
  config::insert_option_settings(config::OptionTable::BuiltinSettings,
                                 Entries{{"hide-remote-printer-settings", "Y"}});
}

}  // namespace vqk_defaults
