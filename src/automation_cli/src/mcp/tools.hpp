#pragma once
// The MCP tools in one table: each tool's published entry (name, description, input
// schema), the handler that runs a call, and what the server does with a call that
// succeeded. `tools/list`, the argument check and `tools/call` all read it.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation_cli/cli.hpp"

namespace automation_cli::mcp {

// Remote desktop sessions that tools opened and did not close: device (as the client
// wrote it) to session ID. Locked for one change at a time, never across a wait.
class DesktopSessions {
 public:
  void set(const std::string& device, const std::string& session_id);
  void erase(const std::string& device);
  std::map<std::string, std::string> take_all();

 private:
  std::mutex mu_;
  std::map<std::string, std::string> sessions_;
};

// A call that succeeded, as its reply is made: the hook may note the session and add to
// the reply's content after its text item.
struct ToolOutcome {
  const std::optional<std::string>& device;  // the "device" argument, when a string
  const RemoteReply& reply;
  DesktopSessions& sessions;
  nlohmann::json& content;
};

struct Tool {
  // Runs one call whose arguments passed the schema. `link` is the device's connection,
  // opened for the call; none for a tool that names no device.
  using Handler = boost::asio::awaitable<Result<RemoteReply>> (*)(const AutomationOps& ops,
                                                                  DeviceLink* link,
                                                                  const std::string& name,
                                                                  const nlohmann::json& arguments);
  using AfterHook = void (*)(ToolOutcome& outcome);

  nlohmann::json entry;  // {"name", "description", "inputSchema"}, as tools/list shows it
  Handler handler = nullptr;
  bool on_device = true;
  AfterHook after = nullptr;

  const std::string& name() const { return entry["name"].get_ref<const std::string&>(); }
  const nlohmann::json& input_schema() const { return entry["inputSchema"]; }
};

class ToolTable {
 public:
  explicit ToolTable(std::vector<Tool> tools);
  const Tool* find(std::string_view name) const;
  // The entries in table order: the "tools" of a tools/list answer.
  const nlohmann::json& listing() const { return listing_; }

 private:
  std::vector<Tool> tools_;
  nlohmann::json listing_;
};

// The thirty tools, fixed for the life of the program.
const ToolTable& tool_table();

// Resolves the device and opens its own connection when the tool names one, then runs
// the handler.
boost::asio::awaitable<Result<RemoteReply>> run_tool(const AutomationOps& ops, const Tool& tool,
                                                     nlohmann::json arguments);

// The handlers and hooks the table names.
namespace handlers {
boost::asio::awaitable<Result<RemoteReply>> devices_list(const AutomationOps& ops, DeviceLink* link,
                                                         const std::string& name,
                                                         const nlohmann::json& arguments);
boost::asio::awaitable<Result<RemoteReply>> devices_info(const AutomationOps& ops, DeviceLink* link,
                                                         const std::string& name,
                                                         const nlohmann::json& arguments);
// The automation method of the tool's name, its arguments as parameters.
boost::asio::awaitable<Result<RemoteReply>> remote_method(const AutomationOps& ops,
                                                          DeviceLink* link, const std::string& name,
                                                          const nlohmann::json& arguments);
// A "local:" job under the device's grant, any other job on the device.
boost::asio::awaitable<Result<RemoteReply>> job_method(const AutomationOps& ops, DeviceLink* link,
                                                       const std::string& name,
                                                       const nlohmann::json& arguments);
// As job_method; a device's retained bytes come back as text and base64 beside its result.
boost::asio::awaitable<Result<RemoteReply>> job_logs(const AutomationOps& ops, DeviceLink* link,
                                                     const std::string& name,
                                                     const nlohmann::json& arguments);
// The device's jobs of the grant, then the local transfer jobs under it.
boost::asio::awaitable<Result<RemoteReply>> jobs_list(const AutomationOps& ops, DeviceLink* link,
                                                      const std::string& name,
                                                      const nlohmann::json& arguments);
// "files.upload" and "files.download": a local transfer job the host agent runs.
boost::asio::awaitable<Result<RemoteReply>> file_transfer(const AutomationOps& ops,
                                                          DeviceLink* link, const std::string& name,
                                                          const nlohmann::json& arguments);

void note_desktop_session(ToolOutcome& outcome);
void forget_desktop_session(ToolOutcome& outcome);
void attach_screenshot(ToolOutcome& outcome);
}  // namespace handlers

}  // namespace automation_cli::mcp
