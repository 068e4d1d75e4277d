#include "app_core/parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "app_state/app_state.hpp"
#include "cm/cm.hpp"
#include "identity/identity.hpp"
#include "peers/peers.hpp"
#include "stores/command_keys.hpp"
#include "stores/stores.hpp"
#include "system/system.hpp"

namespace app_core {

std::vector<std::unique_ptr<Component>> make_app_parts(PartHost& host) {
  std::vector<std::unique_ptr<Component>> parts;
  parts.push_back(system::make_system_part(host));
  parts.push_back(identity::make_identity_part(host));
  parts.push_back(stores::make_option_stores(host));
  parts.push_back(peers::make_peers(host));
  auto app = app_state::make_app_state(host);
  app_state::AppState* app_part = app.get();
  parts.push_back(std::move(app));
  // The connection manager hears theme and language changes from the main process.
  parts.push_back(cm::make_connection_manager(host, app_part));
  return parts;
}

namespace {

// Every flag a part reads; another name is a typing error in a scenario.
constexpr std::string_view kAppFlags[] = {"installed",   "daemon_installed", "super_user",
                                          "permissions", "permission_grant_after_ms",
                                          "displays",    "account_auth",     "hide_cm",
                                          "update",      "install_options",
                                          "connect_status", "update_check", "wifi_status",
                                          "sound_inputs", "hwcodec", "remove_wallpaper",
                                          "wayland_token"};

}  // namespace

jvq_common::Result<void> check_app_flags(const Flags& flags) {
  for (const auto& [name, value] : flags)
    if (std::ranges::find(kAppFlags, name) == std::end(kAppFlags))
      return jvq_common::fail(fmt::format("unknown flag \"{}\"", name));
  for (auto check : {system::check_system_flags, identity::check_identity_flags,
                     stores::check_update_flag, app_state::check_connect_status_flag})
    if (auto checked = check(flags); !checked) return checked;
  return {};
}

}  // namespace app_core
