#pragma once
// The stack device's side of its automation methods, behind the automation agent's
// hook: each method (command jobs, terminals, the desktop, files) goes to the device's
// host agent over its IPC channel (connections kept from one method to the next), as a
// device's core hands them over, and its answer is passed on unchanged.
//
// Switches (environment of the stack): QUILLON_STACK_CALL_LOG (a file receiving
// "<method> <params>" per request, and "relay.join" lines of the stack's relay),
// QUILLON_STACK_DESKTOP_CLOSE ("fail" or "hang"), QUILLON_STACK_RELAY ("1": the device
// answers every punch request with a relay, see stack_main.cpp).
#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "automation_host/agent_link.hpp"
#include "device_double/automation_agent.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace quillon_testing {

// Appends "<method> <params>" to QUILLON_STACK_CALL_LOG when it is set.
void log_call(const std::string& method, const nlohmann::json& params);

class StackDevice {
 public:
  using Answer = std::optional<jvq_common::Result<AutomationAgentOptions::MethodAnswer>>;

  // The host agent's channel is the process's IPC root, its job store `jobs_dir`.
  StackDevice(jvq_common::Runtime& runtime, std::filesystem::path jobs_dir);

  // Waits, for at most `limit`, until no job is queued or running, so that a job started
  // just before the stack stops has its end on record for a later run on the same state.
  void settle_jobs(std::chrono::milliseconds limit) const;

  // Closes the connections to the host agent; before the runtime ends.
  void close() { host_agent_.close(); }

  // The agent's hook, run where the session runs: the host agent's channel takes the
  // method to a strand of its own. `raw` must stay valid until the answer comes.
  boost::asio::awaitable<Answer> handle(job_store::Credential grant, std::string method,
                                        nlohmann::json params, std::span<const std::uint8_t> raw);

 private:
  std::filesystem::path jobs_dir_;
  // Kept connections to the host agent, shared by every session of the device.
  automation_host::HostAgentLink host_agent_;
};

}  // namespace quillon_testing
