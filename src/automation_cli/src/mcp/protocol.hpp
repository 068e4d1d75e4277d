#pragma once
// JSON-RPC 2.0 for the MCP server: one request object in, one reply object out.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "automation_cli/cli.hpp"
#include "mcp/tools.hpp"

namespace automation_cli::mcp {

inline constexpr const char* kProtocolVersion = "2025-11-25";

// The tool table's entries, in its order (a copy, and the table's own).
nlohmann::json tool_catalogue();
const nlohmann::json& catalogue();

// Never fails: faults become error replies or tool results with "isError" true.
boost::asio::awaitable<nlohmann::json> handle_json_rpc(nlohmann::json request,
                                                       DesktopSessions& sessions,
                                                       const AutomationOps& ops);

nlohmann::json error_reply(nlohmann::json id, int code, std::string message);

// The compact text of handle_json_rpc's reply to a well-formed "tools/list" request, made
// from the catalogue's text kept once (copying and writing out the catalogue were nearly
// all of that reply's cost); none for any other request.
std::optional<std::string> tools_list_reply_text(const nlohmann::json& request);

}  // namespace automation_cli::mcp
