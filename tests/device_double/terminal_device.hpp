#pragma once
// The device's answers to "terminal.read", "terminal.write" and "terminal.resize" for
// one real terminal (a shell on a pseudo-terminal), transport-free like FilesDevice.
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "automation_host/terminal.hpp"
#include "device_double/automation_agent.hpp"
#include "jvq_common/base/error.hpp"

namespace quillon_testing {

class TerminalDevice {
 public:
  explicit TerminalDevice(std::shared_ptr<automation_host::TerminalSession> session);
  [[nodiscard]] jvq_common::Result<nlohmann::json> handle(const std::string& method,
                                                          const nlohmann::json& params);

  const std::shared_ptr<automation_host::TerminalSession>& session() const { return session_; }
  // What the requests asked for, in order: written bytes and sizes.
  std::vector<std::string> writes() const;
  std::vector<nlohmann::json> resizes() const;

 private:
  std::shared_ptr<automation_host::TerminalSession> session_;
  mutable std::mutex mu_;
  std::vector<std::string> writes_;
  std::vector<nlohmann::json> resizes_;
};

// The terminal methods as the automation agent's added methods.
void add_terminal_methods(AutomationAgentOptions& options, TerminalDevice& device);

}  // namespace quillon_testing
