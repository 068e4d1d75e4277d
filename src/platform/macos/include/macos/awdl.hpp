#pragma once
// Wi-Fi latency guard: while the console user's host agent reports an active remote
// session and "vqk-wifi-low-latency" is "Y", the AWDL interface `awdl0` is kept down;
// otherwise an interface the guard took down is brought back up. It only ever brings
// up an interface it took down itself, and it remembers that on disk so a crashed or
// killed service brings it back up after its restart.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "macos/clock.hpp"
#include "macos/command.hpp"
#include "macos/host_agent.hpp"
#include "macos/system_paths.hpp"
#include "macos/users.hpp"

namespace macos {

enum class AwdlMode { Down = 0, Up = 1, ReadOnly = 2 };

// Runs ifconfig to take `awdl0` down or up (unless read only), then reads its flags.
// Returns whether the interface carries UP afterwards.
[[nodiscard]] jvq_common::Result<bool> set_awdl_interface(CommandRunner& runner,
                                                          const std::string& ifconfig,
                                                          AwdlMode mode);

// Set by the signal handler of SIGTERM, SIGINT and SIGHUP while the guard runs.
std::atomic<bool>& wifi_guard_stop_requested();
void on_signal(int signal_number);

class WifiLatencyGuard {
 public:
  struct Deps {
    Clock& clock;
    CommandRunner& runner;
    ConsoleOwner& console;
    HostAgentQuery& agents;
    std::function<std::string(const std::string&)> get_option;
    SystemPaths paths;
    std::atomic<bool>& stop_requested = wifi_guard_stop_requested();
    // Ends the process with exit status 0; the default flushes the logger first.
    std::function<void()> exit_process;
  };

  explicit WifiLatencyGuard(Deps deps);

  // One cycle, ending with its one-second pause.
  void cycle();
  // Runs cycles until a stop is requested, then restores and ends the process.
  void run();
  // Restores the interface when the guard took it down, then ends the process.
  void stop();

  [[nodiscard]] jvq_common::Result<void> pause_or_restore_awdl(bool pause);

  bool paused_by_guard() const { return paused_by_guard_; }
  std::optional<std::uint32_t> remembered_user() const { return remembered_user_; }

 private:
  [[nodiscard]] jvq_common::Result<void> mark_paused();
  void clear_paused();
  void warn_throttled(jvq_common::LogThrottle& t, const std::string& line);

  Deps d_;
  bool paused_by_guard_ = false;
  std::optional<std::uint32_t> remembered_user_;
  jvq_common::LogThrottle restore_warn_{std::chrono::seconds(30)};
  jvq_common::LogThrottle session_warn_{std::chrono::seconds(30)};
  jvq_common::LogThrottle interface_warn_{std::chrono::seconds(30)};
  jvq_common::LogThrottle paused_info_{std::chrono::seconds(10)};
  jvq_common::LogThrottle restored_info_{std::chrono::seconds(10)};
};

// Body of the thread "quillon-wifi-latency": installs the signal handlers and runs the
// guard until a stop is requested.
void run_wifi_latency_guard(WifiLatencyGuard::Deps deps);

}  // namespace macos
