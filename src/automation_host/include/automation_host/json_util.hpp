#pragma once
// JSON helpers of the host operations: parsing with one-line errors, the parameter
// types of local requests, and path members.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace automation_host::detail {

using nlohmann::json;

// One JSON value from text, nested at most as deep as the shared limit; the error is the
// reader's message without its prefix.
[[nodiscard]] jvq_common::Result<json> parse_json(std::string_view text);
// "boolean `true`", "string \"x\"", "integer `-1`", ... as a reader describes a value.
std::string describe_value(const json& value);

// A member that is present and holds a JSON string.
const std::string* string_member(const json& request, std::string_view key);
// A member that holds a JSON integer fitting 64 unsigned bits (no sign, fraction or
// exponent).
std::optional<std::uint64_t> unsigned_member(const json& request, std::string_view key);
// The member's value, null when the request is no object or lacks it.
json member_or_null(const json& request, std::string_view key);

// A path as a JSON string: nothing when it is not valid UTF-8.
std::optional<json> path_json(const std::filesystem::path& path);
// Same, with invalid bytes replaced, where an answer must show something.
json path_json_lossy(const std::filesystem::path& path);

}  // namespace automation_host::detail
