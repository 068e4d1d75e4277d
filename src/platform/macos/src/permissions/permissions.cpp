#include "macos/permissions.hpp"

#include <cmath>

#include "fmt/format.h"

namespace macos {

bool ConfiguredPermissions::accessibility_trusted() {
  std::lock_guard lk(mu_);
  return config_.accessibility;
}

bool ConfiguredPermissions::accessibility_trusted_with_prompt(bool prompt) {
  std::lock_guard lk(mu_);
  if (prompt && !config_.accessibility) ++record_.accessibility_prompts;
  return config_.accessibility;
}

std::optional<int> ConfiguredPermissions::os_major_version() {
  std::lock_guard lk(mu_);
  return config_.os_major;
}

bool ConfiguredPermissions::preflight_screen_capture() {
  std::lock_guard lk(mu_);
  return config_.screen_capture;
}

void ConfiguredPermissions::request_screen_capture() {
  std::lock_guard lk(mu_);
  ++record_.screen_capture_requests;
}

std::vector<WindowInfo> ConfiguredPermissions::on_screen_windows() {
  std::lock_guard lk(mu_);
  return config_.windows;
}

std::optional<std::string> ConfiguredPermissions::application_executable_name(pid_t pid) {
  std::lock_guard lk(mu_);
  auto it = config_.executables.find(pid);
  if (it == config_.executables.end()) return std::nullopt;
  return it->second;
}

double ConfiguredPermissions::appkit_version() {
  std::lock_guard lk(mu_);
  return config_.appkit;
}

int ConfiguredPermissions::hid_check_listen_access() {
  std::lock_guard lk(mu_);
  return config_.hid_access;
}

bool ConfiguredPermissions::hid_request_listen_access() {
  std::lock_guard lk(mu_);
  ++record_.hid_requests;
  return config_.hid_request_result;
}

void ConfiguredPermissions::open_url(const std::string& url) {
  std::lock_guard lk(mu_);
  record_.opened_urls.push_back(url);
}

void ConfiguredPermissions::configure(const std::function<void(Config&)>& change) {
  std::lock_guard lk(mu_);
  change(config_);
}

ConfiguredPermissions::Record ConfiguredPermissions::record() const {
  std::lock_guard lk(mu_);
  return record_;
}

bool check_accessibility_trusted(PermissionSystem& p, bool prompt) {
  return p.accessibility_trusted_with_prompt(prompt);
}

bool can_use_new_api_for_screen_capture_check(PermissionSystem& p) {
  auto major = p.os_major_version();
  return major && *major >= 11;
}

bool is_can_screen_recording(PermissionSystem& p, bool prompt) {
  bool ok = p.preflight_screen_capture();
  if (!ok && prompt) p.request_screen_capture();
  return ok;
}

bool check_screen_recording(const ScreenRecordingDeps& d, bool prompt) {
  if (can_use_new_api_for_screen_capture_check(d.permissions))
    return is_can_screen_recording(d.permissions, prompt);
  // Before macOS 11: a readable name of another application's window proves the
  // permission.
  for (const auto& w : d.permissions.on_screen_windows()) {
    if (!w.name || w.owner_pid == d.own_pid) continue;
    auto exe = d.permissions.application_executable_name(w.owner_pid);
    if (!exe || *exe == "Dock") continue;
    return true;
  }
  if (prompt) {
    // Starting a capture makes the system show its permission prompt.
    auto id = d.displays.main_display();
    auto [w, h] = d.displays.pixel_size(id);
    double scale = capture_scale_factor(d.displays, id);
    if (scale > 1.0) {
      w = static_cast<std::size_t>(std::llround(static_cast<double>(w) * scale));
      h = static_cast<std::size_t>(std::llround(static_cast<double>(h) * scale));
    }
    auto cap = QuartzCapturer::create({d.streams, d.clock, d.get_option}, id, w, h);
    (void)cap;  // released at once; a failure to start is of no interest here
  }
  return false;
}

bool input_monitoring_auth_status(PermissionSystem& p, SystemLog& log, bool prompt) {
  // The permission exists from AppKit 1894 on.
  if (std::floor(p.appkit_version()) < 1894) return true;
  int status = p.hid_check_listen_access();
  log.log(fmt::format("IOHIDCheckAccess = {}, kIOHIDAccessTypeGranted = {}", status, 0));
  if (status == kHidAccessGranted) return true;
  if (status == kHidAccessUnknown && prompt) {
    bool r = p.hid_request_listen_access();
    log.log(fmt::format("IOHIDRequestAccess result = {}", r ? 1 : 0));
  } else if (status == kHidAccessDenied && prompt) {
    p.open_url("x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
  }
  return false;
}

float backing_scale_factor(DisplaySystem& displays, DisplayId id) {
  for (const auto& s : displays.screens())
    if (s.number == id) return static_cast<float>(s.backing_scale);
  return 1.0f;
}

}  // namespace macos
