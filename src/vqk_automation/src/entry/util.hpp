#pragma once
// Small helpers of the command line and the MCP server.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqk_automation::entry {

// A JSON integer that is not negative, whichever way the reader stored it.
std::optional<std::uint64_t> unsigned_value(const nlohmann::json& value);

// Writes all bytes, retrying interrupted writes; false when the descriptor fails.
bool write_all(int fd, std::string_view bytes);

// "<description> (os error N)".
std::string os_error_text(int err);

// Compact JSON, keys in byte order; invalid UTF-8 in strings shown as U+FFFD.
std::string compact_json(const nlohmann::json& value);

}  // namespace vqk_automation::entry
