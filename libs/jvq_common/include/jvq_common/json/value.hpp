#pragma once
// Free-form JSON values that come from outside the process (requests, replies, files the
// user can edit). They are parsed with a nesting limit, so a deeply nested text is an
// error here instead of a stack overflow later, where the value is written or walked.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace jvq_common::json {

// Arrays and objects nest at most this deep in one text; the next level is refused.
inline constexpr int kMaxDepth = 127;

// Where in the text a parse stopped, attached to the error of `parse_value`.
struct ParseFault {
  // Bytes read up to the fault; for a text nested too deep, the byte just past the
  // bracket that opens the refused level.
  std::size_t offset = 0;
};

// One JSON value filling `text` (white space around it allowed). The error is the
// reader's message ("[json.exception.parse_error.101] parse error at line 1, ..."), or
// "recursion limit exceeded", with a `ParseFault` as its detail.
[[nodiscard]] Result<nlohmann::json> parse_value(std::string_view text);
// A reader's message without its "[json.exception.parse_error.101] " prefix.
std::string_view without_reader_prefix(std::string_view message);

// The compact text of a value, invalid UTF-8 replaced.
std::string dump_compact(const nlohmann::json& value);

}  // namespace jvq_common::json
