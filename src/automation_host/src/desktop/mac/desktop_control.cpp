#include <nlohmann/json.hpp>

#include "automation_host/desktop.hpp"
#include "jvq_common/base/utf8.hpp"

namespace automation_host {

DesktopControl& desktop_lease() {
  static DesktopControl* d = new DesktopControl();  // lives as long as the process
  return *d;
}

void end_desktop_lease(DesktopControl& d) {
  d.paused.store(false);
  d.lease_active.store(false);
  auto lease = std::move(d.lease);
  d.lease.reset();
  if (!lease || !d.input) return;
  std::lock_guard lk(d.input->mutex);
  auto& sim = d.input->sim;
  sim.set_held_flags(0);
  for (const auto& key : lease->held_keys) {
    auto code = sim.key_to_keycode(key);
    if (!sim.has_event_source()) continue;
    if (auto event = sim.create_key_event(code, false)) sim.post_key_event(std::move(*event), code);
  }
  for (auto button : lease->held_buttons) sim.release_button(button);
}

void release_desktop_control(DesktopControl& d, std::optional<std::string_view> owner) {
  std::lock_guard lk(d.mu);
  if (d.lease && (!owner || d.lease->owner == *owner)) end_desktop_lease(d);
}

void run_on_main_thread(macos::MainQueue& main, const std::function<void()>& task) {
  if (main.on_main_thread())
    task();
  else
    main.sync(task);
}

void stop_desktop_control(DesktopControl& d, macos::MainQueue& main,
                          std::optional<std::string_view> owner) {
  std::optional<std::string> owned = owner ? std::optional<std::string>(*owner) : std::nullopt;
  run_on_main_thread(main, [&] { release_desktop_control(d, owned); });
}

nlohmann::json desktop_control_state(DesktopControl& d) {
  std::lock_guard lk(d.mu);
  nlohmann::json out{{"supported", true},
                     {"active", d.lease.has_value()},
                     {"paused", d.paused.load()},
                     {"owner", nullptr},
                     {"session_id", nullptr}};
  if (d.lease) {
    out["owner"] = jvq_common::utf8::to_lossy(d.lease->owner);
    out["session_id"] = jvq_common::utf8::to_lossy(d.lease->session_id);
  }
  return out;
}

Result<void> desktop_control_action(DesktopControl& d, std::string_view action,
                                    std::uint64_t now_ms) {
  std::lock_guard lk(d.mu);
  if (action == "desktop_stop") {
    end_desktop_lease(d);
    return {};
  }
  if (action == "desktop_pause") {
    d.paused.store(true);
    return {};
  }
  if (action == "desktop_resume") {
    if (!d.monitoring.load())
      return jvq_common::fail(
          "local-input monitoring stopped; restart Quillon before resuming AI control");
    if (!d.lease) return {};
    if (now_ms < d.lease->expires_ms) {
      d.resume_at = std::chrono::steady_clock::now() + DesktopControl::kResumeGrace;
      d.paused.store(false);
      return {};
    }
    end_desktop_lease(d);
    return jvq_common::fail("desktop authorization expired");
  }
  return jvq_common::fail("unknown desktop control action");
}

}  // namespace automation_host
