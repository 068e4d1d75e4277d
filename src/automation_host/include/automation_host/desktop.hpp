#pragma once
// The exclusive AI desktop-control lease (`DESKTOP_LEASE`): which grant drives the
// mouse and keyboard, what it still holds down, and the owner's pause, resume and stop.
// Everything that touches the lease runs on the main thread under the lease lock.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "macos/input_key.hpp"
#include "macos/input_sim.hpp"
#include "macos/main_queue.hpp"

namespace automation_host {

using jvq_common::Result;

struct DesktopLease {
  std::string owner;  // grant ID
  std::string session_id;
  std::vector<macos::InputKey> held_keys;        // pressed and not yet released
  std::vector<macos::MouseButton> held_buttons;  // Left, Middle, Right, Back, Forward
  std::chrono::steady_clock::time_point deadline;
  std::uint64_t expires_ms = 0;
};

struct DesktopControl {
  // How long a resume keeps local input from taking control back at once.
  static constexpr std::chrono::seconds kResumeGrace{30};

  std::mutex mu;
  // Under `mu`: the input backend (absent until the leasing side first injects input),
  // the lease, and when AI input last resumed.
  macos::SharedInputSimulator* input = nullptr;
  std::optional<DesktopLease> lease;
  std::optional<std::chrono::steady_clock::time_point> resume_at;

  std::atomic<bool> monitoring{false};  // the local-input monitor runs
  std::atomic<bool> lease_active{false};
  std::atomic<bool> paused{false};
};

// The process's lease record.
DesktopControl& desktop_lease();

// Ends the lease, releasing every key (key-up events, modifiers cleared) and then every
// mouse button it still holds. The caller holds `mu` and runs on the main thread.
void end_desktop_lease(DesktopControl& desktop);
// Ends the lease when there is one and `owner` is absent or equals the lease's owner.
// Takes `mu`; main thread only.
void release_desktop_control(DesktopControl& desktop, std::optional<std::string_view> owner);
// release_desktop_control on the main thread, waiting for it from any other thread.
void stop_desktop_control(DesktopControl& desktop, macos::MainQueue& main,
                          std::optional<std::string_view> owner);

// {"supported": true, "active", "paused", "owner", "session_id"}.
nlohmann::json desktop_control_state(DesktopControl& desktop);
// "desktop_stop", "desktop_pause" or "desktop_resume"; main thread only.
[[nodiscard]] Result<void> desktop_control_action(DesktopControl& desktop, std::string_view action,
                                                  std::uint64_t now_ms);

// Runs `task` on the main thread: at once when already there, else waiting for it.
void run_on_main_thread(macos::MainQueue& main, const std::function<void()>& task);

}  // namespace automation_host
