#pragma once
// The absolute macOS paths the service reads and writes. Each is a setting whose
// default is the system's own path; `under_root` moves them all below one directory,
// so tests (and a run on a machine that is not a Mac) never touch the real ones.
#include <filesystem>
#include <string>

namespace macos {

struct SystemPaths {
  std::filesystem::path launch_daemons_dir = "/Library/LaunchDaemons";
  std::filesystem::path launch_agents_dir = "/Library/LaunchAgents";
  std::filesystem::path applications_dir = "/Applications";
  std::filesystem::path update_failure_marker = "/var/root/.corvellaupdate_failed";
  std::filesystem::path console_device = "/dev/console";
  // Where the Wi-Fi latency guard remembers that it took the AWDL interface down, so
  // that a restarted service brings it back up. Cleared at reboot with /var/run.
  std::filesystem::path awdl_pause_marker = "/var/run/quillon_awdl_paused";
  // Where the IPC socket directories live (the service's and each user's).
  std::filesystem::path ipc_socket_root = "/tmp";
  std::string ifconfig = "/sbin/ifconfig";
  std::string who = "/usr/bin/who";
  std::string launchctl = "/bin/launchctl";

  // Every path above joined below `root` ("/" leaves them unchanged).
  static SystemPaths under_root(const std::filesystem::path& root);
};

// Name of the environment variable that moves the service's system paths below a
// directory (see `SystemPaths::under_root`); unset means the real paths.
inline constexpr const char* kSystemRootEnv = "QUILLON_SYSTEM_ROOT";

// The paths for this process: under $QUILLON_SYSTEM_ROOT when it is set and not empty.
SystemPaths system_paths_from_environment();

}  // namespace macos
