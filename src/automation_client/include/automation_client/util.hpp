#pragma once
// Small helpers of the terminal attach, the command line and the MCP server.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace automation_client {

// A JSON integer that is not negative, whichever way the reader stored it.
std::optional<std::uint64_t> unsigned_value(const nlohmann::json& value);

// Writes all bytes, retrying interrupted writes; false when the descriptor fails.
bool write_all(int fd, std::string_view bytes);

// "<description> (os error N)".
std::string os_error_text(int err);

}  // namespace automation_client
