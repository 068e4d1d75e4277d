#pragma once
// Local automation operations: the owner of the device, at the device, changes its
// automation settings or acts on what automation does there. One JSON request with
// "action" in, one JSON answer out (ordered keys), or an error message.
#include <sys/types.h>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <mutex>

#include "automation_host/desktop.hpp"
#include "automation_host/local_jobs.hpp"
#include "automation_host/remote_automation.hpp"
#include "automation_host/terminal.hpp"
#include "jvq_common/base/error.hpp"
#include "macos/main_queue.hpp"

namespace automation_host {

using jvq_common::Result;

inline constexpr const char* kSelfTestVersion = "2.17.2";

struct SelfTestPermissions {
  bool screen_recording = false;
  bool accessibility = false;
  bool input_monitoring = false;
};

// The host side of automation in one process: the lock that serialises local
// operations (`LOCAL_AUTOMATION_LOCK`), the terminal table, the desktop-control lease
// and the open job stores, and what it asks of the process.
class AutomationHost {
 public:
  // Null or empty members take the process's own.
  struct Parts {
    TerminalRegistry* terminals = nullptr;
    DesktopControl* desktop = nullptr;
    macos::MainQueue* main_queue = nullptr;
    std::function<uid_t()> effective_uid;
    // The running executable; the transfer worker sits beside it.
    std::function<Result<std::filesystem::path>()> executable_path;
    std::function<SelfTestPermissions()> permissions;
  };
  AutomationHost();
  explicit AutomationHost(Parts parts);
  AutomationHost(const AutomationHost&) = delete;
  AutomationHost& operator=(const AutomationHost&) = delete;

  // One operation, start to end under the host's lock.
  [[nodiscard]] Result<nlohmann::json> dispatch(const nlohmann::json& request);

  TerminalRegistry& terminals() { return *parts_.terminals; }
  DesktopControl& desktop() { return *parts_.desktop; }
  macos::MainQueue& main_queue() { return *parts_.main_queue; }
  LocalJobStores& stores() { return stores_; }
  // The automation methods controllers send to this device.
  RemoteAutomation& remote() { return remote_; }
  // Root by user ID 0, whatever the account is called.
  bool is_root() const { return parts_.effective_uid() == 0; }
  [[nodiscard]] Result<std::filesystem::path> executable_path() const {
    return parts_.executable_path();
  }
  SelfTestPermissions permissions() const { return parts_.permissions(); }

 private:
  [[nodiscard]] Result<nlohmann::json> run(const nlohmann::json& request);

  Parts parts_;
  std::mutex lock_;
  LocalJobStores stores_;
  RemoteAutomation remote_{*this};
};

// The process's host.
AutomationHost& automation_host();

// `dispatch` of the process's host.
[[nodiscard]] Result<nlohmann::json> dispatch_local_automation(const nlohmann::json& request);

// The whole automation state of the device (pruning the open job stores on the way).
[[nodiscard]] Result<nlohmann::json> build_state_answer(AutomationHost& host);

// The self-test object: permissions, execution_user, version.
nlohmann::json self_test_answer(AutomationHost& host);

}  // namespace automation_host
