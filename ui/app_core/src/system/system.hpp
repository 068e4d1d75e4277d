#pragma once
// The local machine as the stand-in plays it: the three privacy permissions (the
// process's macOS permission layer, configured from the scenario), administrator rights
// and the installation (answered from the scenario; what the UI asks to install or start
// is recorded, nothing is installed or run), and the devices: displays (the scenario's,
// else Qt's screens), the pointer, the double-click interval, codecs, textures, privacy
// mode and input sources.
//
// Scenario flags read here:
//   "permissions": {"screen_recording", "accessibility", "input_monitoring": bool}
//                  (each granted when absent)
//   "installed", "daemon_installed", "super_user": bool (false when absent)
//   "displays": [{"x", "y", "w", "h": integers}]
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

#include "app_core/component.hpp"
#include "jvq_common/base/error.hpp"

namespace app_core {
class PartHost;
}

namespace app_core::system {

std::unique_ptr<Component> make_system_part(PartHost& core);

// Checks the flags this part reads.
[[nodiscard]] jvq_common::Result<void> check_system_flags(
    const std::map<std::string, nlohmann::json>& flags);

}  // namespace app_core::system
