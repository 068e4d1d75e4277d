#pragma once
// Tool execution: each call resolves the device and opens its own connection.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

#include "automation_cli/cli.hpp"

namespace automation_cli::mcp {

boost::asio::awaitable<Result<RemoteReply>> call_tool(const AutomationOps& ops, std::string name,
                                                      nlohmann::json arguments);

}  // namespace automation_cli::mcp
