#pragma once
// Privacy mode: every display blacked out through zeroed gamma tables and local input
// blocked by an event tap that lets the program's own simulated input through. A
// display reconfiguration callback and a short blackout monitor keep the blackout in
// force; a new display that cannot be blacked out ends privacy mode.
//
// All work happens on the main thread: a call from another thread is carried there
// whole, so the privacy lock is never held while waiting for the main queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "macos/clock.hpp"
#include "macos/displays.hpp"
#include "macos/events.hpp"
#include "macos/main_queue.hpp"
#include "macos/permissions.hpp"
#include "macos/system_log.hpp"

namespace macos {

class PrivacyModeEngine {
 public:
  // Mouse down, up and dragged (left, right, other), mouse moved, key down and up,
  // scroll wheel; modifier-flag changes pass.
  static constexpr std::uint64_t kEventMask = 0x0E400CFE;
  static constexpr std::uint64_t kMonitorPeriodMs = 5000;
  static constexpr auto kMonitorTick = std::chrono::milliseconds(200);
  static constexpr float kGammaVisible = 0.01f;
  static constexpr std::size_t kUuidBuffer = 128;
  // Marks the program's own events (event source user data).
  static constexpr std::int64_t kOwnEventMarker = 100;

  struct Deps {
    DisplaySystem& displays;
    EventTapSystem& taps;
    PermissionSystem& permissions;
    MainQueue& main_queue;
    SystemLog& log;
    Clock& clock;
  };
  explicit PrivacyModeEngine(Deps deps) : d_(deps) {}
  ~PrivacyModeEngine();
  PrivacyModeEngine(const PrivacyModeEngine&) = delete;
  PrivacyModeEngine& operator=(const PrivacyModeEngine&) = delete;

  // Turns privacy mode on or off; true when the mode already was as asked, for on when
  // it is on afterwards, for off when every saved table was restored.
  bool set_privacy_mode(bool on);

  // The event tap's callback: the event to pass on, or null to swallow it.
  const MacEvent* event_tap_callback(std::uint32_t type, const MacEvent* event);
  // Registered with the display system while privacy mode is on.
  void display_reconfigured(DisplayId id, std::uint32_t flags);

  bool apply_blackout_to_display(DisplayId id);
  // Empty when the display has no usable UUID.
  std::string display_uuid(DisplayId id);

  struct State {
    bool active = false;
    bool tap = false;
    bool shutdown_requested = false;
    bool monitor_scheduled = false;
    std::uint64_t monitor_start_ms = 0;
    std::map<std::string, std::vector<float>> saved_gamma;
  };
  State state() const;

 private:
  bool set_on_main(bool on);
  bool install_event_tap();
  void remove_event_tap();
  bool restore_all_gamma();
  void register_callback();
  void unregister_callback();
  // Saves the display's tables under its UUID; logs `read_error_line` when they
  // cannot be read.
  bool save_gamma(DisplayId id, const std::string& uuid, std::uint32_t capacity,
                  const char* read_error_line);
  void request_shutdown(const std::string& reason);
  void execute_deferred_shutdown();
  void start_monitor(const std::string& reason);
  void blackout_monitor_tick();
  std::uint64_t absolute_time_ms();
  void logf(std::string message) { d_.log.log(message); }

  Deps d_;
  mutable std::mutex privacy_lock_;
  bool active_ = false;
  std::map<std::string, std::vector<float>> saved_gamma_;
  std::unique_ptr<EventTap> event_tap_;
  bool shutdown_requested_ = false;
  bool monitor_scheduled_ = false;
  std::uint64_t monitor_start_ms_ = 0;
  // Read by the tap callback without the lock.
  std::atomic<EventTap*> current_tap_{nullptr};
};

// Key of the macOS privacy-mode implementation in the IPC layer's registry
// (`register_platform_with_ipc`), kept as a process-wide text.
const std::string& default_privacy_mode_impl_key();

}  // namespace macos
