#include "macos/privacy_mode.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ipc/privacy_mode.hpp"

namespace macos {
namespace {

// Seconds between the Unix epoch and the system's reference date (2001-01-01).
constexpr std::int64_t kReferenceDateOffset = 978307200;

}  // namespace

const std::string& default_privacy_mode_impl_key() {
  static const std::string key = ipc::kPrivacyModeImplMacos;
  return key;
}

PrivacyModeEngine::~PrivacyModeEngine() {
  std::lock_guard lk(privacy_lock_);
  if (active_) d_.displays.remove_reconfiguration_callback();
  current_tap_.store(nullptr);
  event_tap_.reset();
}

std::uint64_t PrivacyModeEngine::absolute_time_ms() {
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                   d_.clock.wall_now().time_since_epoch()) -
               std::chrono::seconds(kReferenceDateOffset);
  return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

std::string PrivacyModeEngine::display_uuid(DisplayId id) {
  auto u = d_.displays.uuid(id);
  // The text must fit the fixed buffer with its terminating NUL.
  if (!u || u->size() + 1 > kUuidBuffer) return {};
  return *u;
}

void PrivacyModeEngine::register_callback() {
  d_.displays.register_reconfiguration_callback(
      [this](DisplayId id, std::uint32_t flags) { display_reconfigured(id, flags); });
}

void PrivacyModeEngine::unregister_callback() { d_.displays.remove_reconfiguration_callback(); }

const MacEvent* PrivacyModeEngine::event_tap_callback(std::uint32_t type, const MacEvent* event) {
  if (type == static_cast<std::uint32_t>(EventType::TapDisabledByTimeout) ||
      type == static_cast<std::uint32_t>(EventType::TapDisabledByUserInput)) {
    logf(type == static_cast<std::uint32_t>(EventType::TapDisabledByTimeout)
             ? "EventTap was disabled by timeout, re-enabling"
             : "EventTap was disabled by user input, re-enabling");
    if (auto* tap = current_tap_.load()) tap->enable(true);
    return event;
  }
  if (event == nullptr) return nullptr;
  // The program's own simulated input passes; physical input is swallowed.
  if (event->field(kEventSourceUserData) == kOwnEventMarker) return event;
  if (event->field(kEventSourceStateID) == static_cast<std::int64_t>(SourceState::HIDSystem))
    return nullptr;
  return event;
}

bool PrivacyModeEngine::install_event_tap() {
  if (event_tap_) return true;
  if (!d_.permissions.accessibility_trusted()) {
    logf("MacSetPrivacyMode: accessibility not granted, skip input blocking EventTap.");
    return false;
  }
  event_tap_ = d_.taps.create_tap(kEventMask, [this](std::uint32_t type, const MacEvent* e) {
    return event_tap_callback(type, e);
  });
  if (!event_tap_) {
    logf("MacSetPrivacyMode: Failed to create CGEventTap; input blocking not enabled.");
    return false;
  }
  event_tap_->enable(true);
  current_tap_.store(event_tap_.get());
  return true;
}

void PrivacyModeEngine::remove_event_tap() {
  if (!event_tap_) return;
  current_tap_.store(nullptr);
  event_tap_->enable(false);
  event_tap_.reset();
}

bool PrivacyModeEngine::restore_all_gamma() {
  bool ok = true;
  for (const auto& [uuid, samples] : saved_gamma_) {
    DisplayId found = 0;
    for (DisplayId id : d_.displays.online_displays()) {
      if (display_uuid(id) == uuid) {
        found = id;
        break;
      }
    }
    if (found == 0) {
      logf(fmt::format("Display with UUID {} no longer online, skipping gamma restore", uuid));
      continue;
    }
    std::size_t n = samples.size() / 3;
    if (n == 0) continue;
    std::span<const float> all(samples);
    int err = d_.displays.set_transfer(found, all.subspan(0, n), all.subspan(n, n),
                                       all.subspan(2 * n, n));
    if (err != 0) {
      logf(fmt::format("Failed to restore gamma for display (ID: {}, UUID: {}, error: {})", found,
                       uuid, err));
      ok = false;
    }
  }
  return ok;
}

bool PrivacyModeEngine::apply_blackout_to_display(DisplayId id) {
  auto n = d_.displays.gamma_table_capacity(id);
  if (n == 0) {
    logf(fmt::format(
        "ApplyBlackoutToDisplay: Display {} has zero gamma table capacity, blackout not supported",
        id));
    return false;
  }
  std::vector<float> zeros(n, 0.0f);
  int err = d_.displays.set_transfer(id, zeros, zeros, zeros);
  if (err != 0) {
    logf(fmt::format("ApplyBlackoutToDisplay: Failed to set gamma for display {} (error {})", id,
                     err));
    return false;
  }
  return true;
}

bool PrivacyModeEngine::save_gamma(DisplayId id, const std::string& uuid, std::uint32_t capacity,
                                   const char* read_error_line) {
  GammaTables t;
  if (d_.displays.get_transfer(id, capacity, t) != 0) {
    logf(fmt::format(fmt::runtime(read_error_line), id, uuid));
    return false;
  }
  std::vector<float> saved;
  saved.reserve(3 * t.samples);
  saved.insert(saved.end(), t.red.begin(), t.red.begin() + t.samples);
  saved.insert(saved.end(), t.green.begin(), t.green.begin() + t.samples);
  saved.insert(saved.end(), t.blue.begin(), t.blue.begin() + t.samples);
  saved_gamma_[uuid] = std::move(saved);
  return true;
}

bool PrivacyModeEngine::set_privacy_mode(bool on) {
  if (d_.main_queue.on_main_thread()) return set_on_main(on);
  bool result = false;
  d_.main_queue.sync([&] { result = set_on_main(on); });
  return result;
}

bool PrivacyModeEngine::set_on_main(bool on) {
  std::lock_guard lk(privacy_lock_);
  if (on == active_) return true;

  if (!on) {
    unregister_callback();
    remove_event_tap();
    bool ok = restore_all_gamma();
    d_.displays.restore_color_sync_settings();
    saved_gamma_.clear();
    active_ = shutdown_requested_ = monitor_scheduled_ = false;
    monitor_start_ms_ = 0;
    return ok;
  }

  if (!install_event_tap()) return false;

  register_callback();
  auto displays = d_.displays.online_displays();
  if (displays.empty()) {
    active_ = true;
    return true;
  }
  std::uint32_t attempted = 0, succeeded = 0;
  for (DisplayId id : displays) {
    auto uuid = display_uuid(id);
    if (uuid.empty()) {
      logf(
          fmt::format("MacSetPrivacyMode: Failed to get UUID for display {}, privacy mode requires "
                      "all displays",
                      id));
      unregister_callback();
      remove_event_tap();
      if (!restore_all_gamma()) d_.displays.restore_color_sync_settings();
      saved_gamma_.clear();
      return false;
    }
    if (!saved_gamma_.contains(uuid)) {
      auto n = d_.displays.gamma_table_capacity(id);
      if (n == 0)
        logf(fmt::format(
            "MacSetPrivacyMode: Display {} (UUID: {}) has zero gamma table capacity, not supported",
            id, uuid));
      else
        save_gamma(id, uuid, n,
                   "MacSetPrivacyMode: Failed to get gamma table for display {} (UUID: {})");
    }
    if (!saved_gamma_.contains(uuid)) continue;
    auto n = d_.displays.gamma_table_capacity(id);
    if (n == 0) {
      logf(fmt::format(
          "MacSetPrivacyMode: Display {} (UUID: {}) has zero gamma table capacity for blackout", id,
          uuid));
      continue;
    }
    ++attempted;
    std::vector<float> zeros(n, 0.0f);
    int err = d_.displays.set_transfer(id, zeros, zeros, zeros);
    if (err == 0) {
      ++succeeded;
    } else {
      logf(
          fmt::format("MacSetPrivacyMode: Failed to blackout display (ID: {}, UUID: {}, error: {})",
                      id, uuid, err));
    }
  }
  if (attempted == 0 || succeeded >= attempted) {
    active_ = true;
    return true;
  }
  logf(fmt::format("MacSetPrivacyMode: Failed to blackout all displays ({}/{} succeeded)",
                   succeeded, attempted));
  unregister_callback();
  remove_event_tap();
  if (!restore_all_gamma()) {
    logf(
        "Some displays failed to restore gamma during cleanup, using "
        "CGDisplayRestoreColorSyncSettings as fallback");
    d_.displays.restore_color_sync_settings();
  }
  saved_gamma_.clear();
  return false;
}

void PrivacyModeEngine::display_reconfigured(DisplayId id, std::uint32_t flags) {
  if (flags & kDisplayBeginConfiguration) return;
  std::lock_guard lk(privacy_lock_);
  if (!active_) return;

  if (flags & kDisplayAdd) {
    logf(fmt::format("Display {} added during privacy mode, applying blackout", id));
    auto uuid = display_uuid(id);
    if (uuid.empty()) {
      logf(fmt::format("Failed to get UUID for newly added display {}, exiting privacy mode", id));
      request_shutdown("Failed to get UUID for newly added display");
      return;
    }
    if (!saved_gamma_.contains(uuid)) {
      auto n = d_.displays.gamma_table_capacity(id);
      if (n == 0) {
        logf(
            fmt::format("DisplayReconfigurationCallback: Display {} (UUID: {}) has zero gamma "
                        "table capacity, exiting privacy mode",
                        id, uuid));
        request_shutdown("Newly added display has zero gamma table capacity");
        return;
      }
      if (!save_gamma(id, uuid, n,
                      "DisplayReconfigurationCallback: Failed to get gamma table for display {} "
                      "(UUID: {}), exiting privacy mode")) {
        request_shutdown("Failed to get gamma table for newly added display");
        return;
      }
    }
    if (apply_blackout_to_display(id)) {
      start_monitor("after new display added");
    } else {
      logf(
          fmt::format("DisplayReconfigurationCallback: Failed to blackout display {} (UUID: {}), "
                      "exiting privacy mode",
                      id, uuid));
      request_shutdown("Failed to blackout newly added display");
    }
  } else if (flags & kDisplayRemove) {
    logf(fmt::format("Display {} removed during privacy mode", id));
    start_monitor("after display removal");
  } else if (flags & kDisplaySetMode) {
    logf(fmt::format("Display {} mode changed during privacy mode, reapplying blackout", id));
    start_monitor("after display mode change");
  }
}

void PrivacyModeEngine::start_monitor(const std::string& reason) {
  monitor_start_ms_ = absolute_time_ms();
  logf(fmt::format("Starting blackout monitor: {}", reason));
  if (monitor_scheduled_) return;
  monitor_scheduled_ = true;
  d_.main_queue.after(kMonitorTick, [this] { blackout_monitor_tick(); });
}

void PrivacyModeEngine::blackout_monitor_tick() {
  std::lock_guard lk(privacy_lock_);
  if (!active_) {
    monitor_scheduled_ = false;
    return;
  }
  auto now = absolute_time_ms();
  bool restored = false;
  for (DisplayId id : d_.displays.online_displays()) {
    auto n = d_.displays.gamma_table_capacity(id);
    if (n == 0) continue;
    GammaTables t;
    if (d_.displays.get_transfer(id, n, t) != 0 || t.samples == 0) continue;
    auto visible = [&](const std::vector<float>& v) {
      return std::any_of(v.begin(), v.begin() + t.samples,
                         [](float x) { return x > kGammaVisible; });
    };
    if (visible(t.red) || visible(t.green) || visible(t.blue)) {
      restored = true;
      break;
    }
  }
  if (restored) {
    logf("Gamma was restored by system, reapplying blackout");
    for (DisplayId id : d_.displays.online_displays()) apply_blackout_to_display(id);
  }
  if (now < monitor_start_ms_ + kMonitorPeriodMs) {
    d_.main_queue.after(kMonitorTick, [this] { blackout_monitor_tick(); });
  } else {
    logf("Blackout monitoring period ended");
    monitor_scheduled_ = false;
  }
}

void PrivacyModeEngine::request_shutdown(const std::string& reason) {
  if (shutdown_requested_) return;
  shutdown_requested_ = true;
  logf(fmt::format("Privacy mode shutdown requested: {}", reason));
  d_.main_queue.async([this] { execute_deferred_shutdown(); });
}

void PrivacyModeEngine::execute_deferred_shutdown() {
  std::lock_guard lk(privacy_lock_);
  if (shutdown_requested_ && active_) {
    logf("Executing deferred privacy mode shutdown");
    unregister_callback();
    remove_event_tap();
    restore_all_gamma();
    d_.displays.restore_color_sync_settings();
    saved_gamma_.clear();
    active_ = false;
    monitor_start_ms_ = 0;
    monitor_scheduled_ = false;
  }
  shutdown_requested_ = false;
}

PrivacyModeEngine::State PrivacyModeEngine::state() const {
  std::lock_guard lk(privacy_lock_);
  return State{active_,           event_tap_ != nullptr, shutdown_requested_, monitor_scheduled_,
               monitor_start_ms_, saved_gamma_};
}

}  // namespace macos
