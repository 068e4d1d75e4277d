#pragma once
// The three privacy permissions the app needs: Accessibility, Screen Recording and
// Input Monitoring. `ConfiguredPermissions` answers from its configuration and records
// every prompt, request and opened settings page.
#include <sys/types.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "macos/capture.hpp"
#include "macos/displays.hpp"
#include "macos/system_log.hpp"

namespace macos {

struct WindowInfo {
  std::optional<std::string> name;  // absent when the window's name cannot be read
  pid_t owner_pid = 0;
};

// Input Monitoring access states.
enum HidAccess : int { kHidAccessGranted = 0, kHidAccessDenied = 1, kHidAccessUnknown = 2 };

class PermissionSystem {
 public:
  virtual ~PermissionSystem() = default;
  virtual bool accessibility_trusted() = 0;
  virtual bool accessibility_trusted_with_prompt(bool prompt) = 0;
  virtual std::optional<int> os_major_version() = 0;
  virtual bool preflight_screen_capture() = 0;
  virtual void request_screen_capture() = 0;
  virtual std::vector<WindowInfo> on_screen_windows() = 0;
  // Last path component of a running application's executable.
  virtual std::optional<std::string> application_executable_name(pid_t pid) = 0;
  virtual double appkit_version() = 0;
  virtual int hid_check_listen_access() = 0;
  virtual bool hid_request_listen_access() = 0;
  virtual void open_url(const std::string& url) = 0;
};

class ConfiguredPermissions final : public PermissionSystem {
 public:
  struct Config {
    bool accessibility = true;
    std::optional<int> os_major = 14;
    bool screen_capture = true;
    double appkit = 2487.0;
    int hid_access = kHidAccessGranted;
    bool hid_request_result = false;
    std::vector<WindowInfo> windows;
    std::map<pid_t, std::string> executables;
  };
  ConfiguredPermissions() = default;
  explicit ConfiguredPermissions(Config c) : config_(std::move(c)) {}

  bool accessibility_trusted() override;
  bool accessibility_trusted_with_prompt(bool prompt) override;
  std::optional<int> os_major_version() override;
  bool preflight_screen_capture() override;
  void request_screen_capture() override;
  std::vector<WindowInfo> on_screen_windows() override;
  std::optional<std::string> application_executable_name(pid_t pid) override;
  double appkit_version() override;
  int hid_check_listen_access() override;
  bool hid_request_listen_access() override;
  void open_url(const std::string& url) override;

  void configure(const std::function<void(Config&)>& change);
  struct Record {
    int accessibility_prompts = 0;
    int screen_capture_requests = 0;
    int hid_requests = 0;
    std::vector<std::string> opened_urls;
  };
  Record record() const;

 private:
  mutable std::mutex mu_;
  Config config_;
  Record record_;
};

// The pieces the permission checks use beyond the permission system itself.
struct ScreenRecordingDeps {
  PermissionSystem& permissions;
  DisplaySystem& displays;
  DisplayStreamFactory& streams;
  Clock& clock;
  std::function<std::string(const std::string&)> get_option;
  pid_t own_pid;
};

bool check_accessibility_trusted(PermissionSystem& p, bool prompt);
bool can_use_new_api_for_screen_capture_check(PermissionSystem& p);
bool is_can_screen_recording(PermissionSystem& p, bool prompt);
bool check_screen_recording(const ScreenRecordingDeps& d, bool prompt);
bool input_monitoring_auth_status(PermissionSystem& p, SystemLog& log, bool prompt);
float backing_scale_factor(DisplaySystem& displays, DisplayId id);

}  // namespace macos
