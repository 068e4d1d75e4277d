#pragma once
// The stand-in's peer layer: the loopback peer, a scripted remote device inside the app's
// core, which the app's sessions reach while the native core is not part of it. Without
// the scenario reader, the call log or the control socket.
#include <vector>

#include <nlohmann/json.hpp>

#include "app_core/app_host.hpp"

namespace core_standin {

// The loopback peers a run answers when nothing names others: "123456789" (no password),
// "234567890" (the password "loopback"), "345678901" (reached through the relay only) and
// "456789012" (offline).
[[nodiscard]] std::vector<nlohmann::json> default_peers();

// Registers the loopback peer of the host's known peers, then the app's parts (which take
// over what both name).
void add_loopback_and_app_parts(app_core::AppHost& host);

}  // namespace core_standin
