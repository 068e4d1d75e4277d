#pragma once
// The device's own automation methods for the local stack, behind the automation
// agent's hook: command jobs on the job store and its runner ("exec.start",
// "jobs.get/list/wait/cancel/archive/logs"), the desktop under one lease with a small
// PNG as screenshot ("desktop.*"), terminals on real shells ("terminal.*") and the file
// methods under the grant's roots ("files.*").
//
// Switches (environment of the stack): QUILLON_STACK_CALL_LOG (a file receiving
// "<method> <params>" per request, and "relay.join" lines of the stack's relay),
// QUILLON_STACK_DESKTOP_CLOSE ("fail" or "hang"), QUILLON_STACK_RELAY ("1": the device
// answers every punch request with a relay, see stack_main.cpp).
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "automation/job_store.hpp"
#include "device_double/automation_agent.hpp"
#include "device_double/files_device.hpp"
#include "device_double/terminal_device.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "vqk_automation/terminal.hpp"

namespace quillon_testing {

// Appends "<method> <params>" to QUILLON_STACK_CALL_LOG when it is set.
void log_call(const std::string& method, const nlohmann::json& params);

class StackDevice {
 public:
  using Answer = std::optional<jvq_common::Result<AutomationAgentOptions::MethodAnswer>>;

  // Jobs live in <state>/jobs, uploads pass through <state>/transfers.
  StackDevice(jvq_common::Runtime& runtime, std::filesystem::path state);
  ~StackDevice();

  // Waits, for at most `limit`, until no job is queued or running, so that a job started
  // just before the stack stops has its end on record for a later run on the same state.
  void settle_jobs(std::chrono::milliseconds limit) const;

  // The agent's hook; runs each request on the runtime.
  boost::asio::awaitable<Answer> handle(automation::Credential grant, std::string method,
                                        nlohmann::json params, std::vector<std::uint8_t> raw);

 private:
  boost::asio::awaitable<Answer> run(automation::Credential grant, std::string method,
                                     nlohmann::json params, std::vector<std::uint8_t> raw);
  boost::asio::awaitable<Answer> jobs(const std::string& owner, const std::string& method,
                                      const nlohmann::json& params);
  Answer desktop(const std::string& owner, const std::string& method, const nlohmann::json& params);
  Answer terminal(const std::string& owner, const std::string& method,
                  const nlohmann::json& params);
  Answer files(const automation::GrantInfo& grant, const std::string& method,
               const nlohmann::json& params, const std::vector<std::uint8_t>& raw);

  jvq_common::Runtime& runtime_;
  std::filesystem::path state_;
  std::shared_ptr<automation::JobStore> store_;
  std::mutex mu_;
  // The desktop lease: grant and session.
  std::optional<std::pair<std::string, std::string>> lease_;
  std::uint64_t screenshots_ = 0;
  vqk_automation::TerminalRegistry terminals_;
  std::map<std::string, std::unique_ptr<TerminalDevice>> terminal_devices_;
  std::map<std::string, std::unique_ptr<FilesDevice>> files_by_grant_;
};

}  // namespace quillon_testing
