/*
 * Parses JSON text and picks typed members out of requests, giving an empty result instead of an
 * exception when a member is missing or of another type. It also words values for error messages
 * and turns paths into JSON strings.
 */
#include "automation_host/json_util.hpp"

#include <fmt/format.h>

#include "jvq_common/base/utf8.hpp"
#include "jvq_common/json/value.hpp"

namespace automation_host::detail {

jvq_common::Result<json> parse_json(std::string_view text) {
  // The reader would skip a byte-order mark; it is not white space.
  if (text.starts_with("\xEF\xBB\xBF"))
    return jvq_common::fail("expected value at line 1 column 1");
  auto value = jvq_common::json::parse_value(text);
  if (!value)
    return jvq_common::fail(
        std::string(jvq_common::json::without_reader_prefix(value.error().message)));
  return value;
}

// Scalars are shown with their value, as in "integer `-1`"; arrays and objects give only their
// kind, so a message stays short.
std::string describe_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::string:
      return fmt::format("string {}", value.dump());
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", value.dump());
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// The pointer leads into `request` and is valid only while that value lives unchanged.
const std::string* string_member(const json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// A negative number, a fraction or a string gives the same empty result as a missing member.
std::optional<std::uint64_t> unsigned_member(const json& request, std::string_view key) {
  if (!request.is_object()) return std::nullopt;
  auto it = request.find(key);
  if (it == request.end()) return std::nullopt;
  // Tested first, since values above the signed 64-bit range fit only here.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A literal like 5 may be read as a signed integer; only its sign matters.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// Returns a copy, and does not tell a missing member from an explicit null.
json member_or_null(const json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  return it == request.end() ? json(nullptr) : *it;
}

// Checked here because `dump` throws on a string that is not valid UTF-8.
std::optional<json> path_json(const std::filesystem::path& path) {
  if (!jvq_common::utf8::is_valid(path.native())) return std::nullopt;
  return json(path.native());
}

// For display only: invalid bytes are replaced, so the text may no longer name the file.
json path_json_lossy(const std::filesystem::path& path) {
  return json(jvq_common::utf8::to_lossy(path.native()));
}

}  // namespace automation_host::detail
