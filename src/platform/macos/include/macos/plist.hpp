#pragma once
// The launchd property lists of the product: the daemon that runs `service` as root
// and the per-user agent that runs the app's main executable with "--server". They
// are filled from templates compiled into the executable.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "macos/system_paths.hpp"

namespace macos {

// The resource bytes compiled into the executable under a file name: "daemon.plist",
// "agent.plist", "install.scpt", "uninstall.scpt", "update.scpt".
std::optional<std::string_view> embedded_plist(std::string_view name);

// Replaces the template words: "com.ombrelt.corvella" by the bundle identifier (when
// there is one), then "corvella" by the lower-case application name, then "Corvella"
// by the application name. Every replacement is XML-escaped.
std::string fill_plist_template(std::string text, const std::optional<std::string>& bundle_id,
                                const std::string& app_name);

// Writes through "<path>.tmp.<pid>" (exclusive create, mode 0644, flushed) and a
// rename, so readers see the old file or the complete new one.
[[nodiscard]] jvq_common::Result<void> write_file_synced(const std::filesystem::path& path,
                                                         std::string_view contents);

struct PlistSettings {
  std::string app_name = "Quillon";
  std::optional<std::string> bundle_id;  // the main bundle's identifier, when there is one
  SystemPaths paths;
  std::function<std::optional<std::string_view>(std::string_view)> resources = embedded_plist;
};

std::filesystem::path daemon_plist_path(const PlistSettings& s);
std::filesystem::path agent_plist_path(const PlistSettings& s);

// Writes the daemon list, then the agent list; a failure of the first leaves the second
// unwritten.
[[nodiscard]] jvq_common::Result<void> write_launchd_plists(const PlistSettings& settings);

}  // namespace macos
