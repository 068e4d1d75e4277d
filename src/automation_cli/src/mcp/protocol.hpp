#pragma once
// JSON-RPC 2.0 for the MCP server: one request object in, one reply object out.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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

// A tool call: the result with its raw bytes, or one message.
using ToolCaller = std::function<boost::asio::awaitable<Result<RemoteReply>>(
    std::string name, nlohmann::json arguments)>;

inline constexpr const char* kProtocolVersion = "2025-11-25";

// The thirty tools, in catalogue order (a copy, and the table itself).
nlohmann::json tool_catalogue();
const nlohmann::json& catalogue();

// Never fails: faults become error replies or tool results with "isError" true.
boost::asio::awaitable<nlohmann::json> handle_json_rpc(nlohmann::json request,
                                                       DesktopSessions& sessions,
                                                       const ToolCaller& call_tool);

nlohmann::json error_reply(nlohmann::json id, int code, std::string message);

// The compact text of handle_json_rpc's reply to a well-formed "tools/list" request, made
// from the catalogue's text kept once (copying and writing out the catalogue were nearly
// all of that reply's cost); none for any other request.
std::optional<std::string> tools_list_reply_text(const nlohmann::json& request);

}  // namespace automation_cli::mcp
