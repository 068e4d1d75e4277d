#include "json/reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "jvq_common/base/utf8.hpp"

namespace job_store::json {
namespace {

using jvq_common::json::Fault;
using jvq_common::json::Number;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

std::string_view fault_text(Fault f) {
  switch (f) {
    case Fault::EofValue:
      return "EOF while parsing a value";
    case Fault::ExpectedValue:
      return "expected value";
    case Fault::LiteralEof:
      return "EOF while parsing a value";
    case Fault::LiteralMismatch:
      return "expected ident";
    case Fault::NotNumber:
      return "invalid type: expected a number";
    case Fault::NumberEof:
      return "invalid number";
    case Fault::InvalidNumber:
      return "invalid number";
    case Fault::NumberCutShort:
      return "EOF while parsing a value";
    case Fault::NumberOutOfRange:
      return "number out of range";
    case Fault::NotString:
      return "invalid type: expected a string";
    case Fault::StringEof:
      return "EOF while parsing a string";
    case Fault::ControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Fault::InvalidUtf8:
      return "invalid unicode code point";
    case Fault::InvalidEscape:
      return "invalid escape";
    case Fault::LoneSurrogate:
      return "lone leading surrogate in hex escape";
    case Fault::SurrogateEnd:
      return "unexpected end of hex escape";
    case Fault::NotNull:
      return "invalid type: expected null";
    case Fault::NotBool:
      return "invalid type: expected a boolean";
    case Fault::NotArray:
      return "invalid type: expected a sequence";
    case Fault::ListEof:
      return "EOF while parsing a list";
    case Fault::ExpectedCommaOrBracket:
      return "expected `,` or `]`";
    case Fault::TrailingComma:
      return "trailing comma";
    case Fault::NotObject:
      return "invalid type: expected a map";
    case Fault::ObjectEof:
      return "EOF while parsing an object";
    case Fault::ExpectedCommaOrBrace:
      return "expected `,` or `}`";
    case Fault::KeyEof:
      return "EOF while parsing a value";
    case Fault::KeyNotString:
      return "key must be a string";
    case Fault::ColonEof:
      return "EOF while parsing an object";
    case Fault::ExpectedColon:
      return "expected `:`";
    case Fault::SkipEof:
      return "EOF while parsing a value";
    case Fault::SkipExpectedComma:
      return "expected `,`";
    case Fault::RecursionLimit:
      return "recursion limit exceeded";
  }
  return "invalid JSON";
}

// Records are files and replies from outside: every string is checked as UTF-8 as it is
// read, and the fault names the place. A record rebuilt from a parsed value has no place
// of its own to name.
constexpr jvq_common::json::Rules kTextRules{
    .max_depth = 128,
    .positions = true,
    .check_utf8 = true,
    .leading_zero_fails = true,
    .escape_needs_four = false,
    .text = fault_text,
};
constexpr jvq_common::json::Rules kValueRules = [] {
  auto rules = kTextRules;
  rules.positions = false;
  return rules;
}();

}  // namespace

Reader::Reader(std::string_view text, Origin origin)
    : s_(text, origin == Origin::Text ? kTextRules : kValueRules), origin_(origin) {}

template <class T>
T Reader::take(jvq_common::Result<T> r) const {
  if (!r) throw ReadFailure{std::move(r.error().message)};
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

void Reader::fail_at_peek(std::string message) const {
  std::size_t index = std::min(s_.offset() + 1, s_.text().size());
  throw ReadFailure{std::move(message) + s_.position(index)};
}

void Reader::fail_at_last(std::string message) const {
  throw ReadFailure{std::move(message) + s_.position(s_.offset())};
}

std::string Reader::describe(const Number& n) {
  switch (n.cls) {
    case Number::Class::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Class::Negative:
      return fmt::format("integer `{}`", n.i);
    case Number::Class::Real: {
      std::string s = fmt::format("{}", n.d);
      if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
  }
  return {};
}

std::string Reader::describe_next() {
  switch (peek()) {
    case 'n':
      take(s_.read_null());
      return "null";
    case 't':
    case 'f':
      return take(s_.read_bool()) ? "boolean `true`" : "boolean `false`";
    case '"':
      return "string " + jvq_common::utf8::quoted(take(s_.read_str(scratch_)));
    default:
      return describe(take(s_.read_number()));
  }
}

void Reader::invalid_type(std::string_view expected) {
  int c = peek();
  if (c == '[') fail_at_peek(fmt::format("invalid type: sequence, expected {}", expected));
  if (c == '{') fail_at_peek(fmt::format("invalid type: map, expected {}", expected));
  if (c < 0) fail_at_peek("EOF while parsing a value");
  if (c == 'n' || c == 't' || c == 'f' || c == '"' || c == '-' || is_digit(c)) {
    std::string found = describe_next();
    fail_at_last(fmt::format("invalid type: {}, expected {}", found, expected));
  }
  fail_at_peek("expected value");
}

std::string Reader::read_string(std::string_view expected) {
  if (peek() != '"') invalid_type(expected);
  return std::string(take(s_.read_str(scratch_)));
}

template <class T>
T Reader::read_integer(std::string_view name) {
  int c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(name);
  Number n = take(s_.read_number());
  if (n.cls == Number::Class::Real)
    fail_at_last(fmt::format("invalid type: {}, expected {}", describe(n), name));
  bool unsigned_ = n.cls == Number::Class::Unsigned;
  bool ok = unsigned_ ? std::in_range<T>(n.u) : std::in_range<T>(n.i);
  if (!ok) fail_at_last(fmt::format("invalid value: {}, expected {}", describe(n), name));
  return unsigned_ ? static_cast<T>(n.u) : static_cast<T>(n.i);
}

std::uint64_t Reader::read_u64() { return read_integer<std::uint64_t>("u64"); }
std::uint32_t Reader::read_u32() { return read_integer<std::uint32_t>("u32"); }
std::uint8_t Reader::read_u8() { return read_integer<std::uint8_t>("u8"); }
std::int32_t Reader::read_i32() { return read_integer<std::int32_t>("i32"); }

bool Reader::read_bool() {
  int c = peek();
  if (c != 't' && c != 'f') invalid_type("a boolean");
  return take(s_.read_bool());
}

bool Reader::read_null() {
  if (peek() != 'n') return false;
  take(s_.read_null());
  return true;
}

void Reader::skip_value() {
  // Nested values are stepped over through the record reader's own array and object
  // reading, so their faults are worded as every other record fault.
  int c = peek();
  switch (c) {
    case '[':
      read_seq("", [&] { skip_value(); });
      return;
    case '{':
      read_map("", [&](std::string) { skip_value(); });
      return;
    case -1:
      fail_at_peek("EOF while parsing a value");
    case 'n':
      take(s_.read_null());
      return;
    case 't':
    case 'f':
      take(s_.read_bool());
      return;
    case '"':
      take(s_.read_str(scratch_));
      return;
    default:
      if (c == '-' || is_digit(c)) {
        take(s_.read_number());
        return;
      }
      fail_at_peek("expected value");
  }
}

std::string_view Reader::read_raw_value() {
  peek();
  const std::size_t start = s_.offset();
  skip_value();
  return s_.text().substr(start, s_.offset() - start);
}

void Reader::begin_array() { take(s_.begin_array()); }

bool Reader::seq_next(bool first) {
  bool at_first = first;
  bool more = take(s_.next_element(at_first));
  if (more && !first && peek() < 0) fail_at_peek("EOF while parsing a value");
  return more;
}

void Reader::read_seq(std::string_view expected, const std::function<void()>& element) {
  if (peek() != '[') invalid_type(expected);
  begin_array();
  for (bool first = true; seq_next(first); first = false) element();
}

void Reader::read_map(std::string_view expected, const std::function<void(std::string)>& member) {
  if (peek() != '{') invalid_type(expected);
  take(s_.begin_object());
  for (bool first = true;;) {
    auto key = take(s_.next_key(first, scratch_));
    if (!key) return;
    member(std::string(*key));
  }
}

void Reader::close_object() {
  bool first = false;
  take(s_.next_key(first, scratch_));  // the caller saw "}" next
}

std::size_t Reader::read_variant(std::span<const std::string_view> names) {
  auto lookup = [&](const std::string& name) -> std::size_t {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
      list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    fail_at_last(fmt::format("unknown variant `{}`, expected one of {}", name, list));
  };
  int c = peek();
  if (c == '"') return lookup(std::string(take(s_.read_str(scratch_))));
  if (c != '{') {
    if (origin_ == Origin::Value) invalid_type("string or map");
    if (c < 0) fail_at_peek("EOF while parsing a value");
    fail_at_peek("expected value");
  }
  take(s_.begin_object());
  c = peek();
  if (origin_ == Origin::Value && c == '}')
    fail_at_peek("invalid value: map, expected map with a single key");
  if (c != '"') invalid_type("variant identifier");
  std::string name(take(s_.read_str(scratch_)));
  c = peek();
  if (c < 0) fail_at_peek("EOF while parsing an object");
  if (c != ':') fail_at_peek("expected `:`");
  s_.skip_byte();
  if (origin_ == Origin::Value) {
    // A parsed map must hold exactly one key before its value is looked at.
    bool is_null = peek() == 'n';
    auto value_at = s_.mark();
    skip_value();
    if (peek() != '}') fail_at_peek("invalid value: map, expected map with a single key");
    std::size_t index = lookup(name);
    if (!is_null) {
      s_.reset(value_at);
      invalid_type("unit variant");
    }
    close_object();
    return index;
  }
  std::size_t index = lookup(name);
  if (!read_null()) invalid_type("unit");
  c = peek();
  if (c == '}') {
    close_object();
    return index;
  }
  if (c < 0) fail_at_last("EOF while parsing an object");
  fail_at_last("expected value");
}

void Reader::finish() {
  if (peek() >= 0) fail_at_peek("trailing characters");
}

std::size_t Reader::count_remaining_elements() {
  // Called after a comma that follows the last expected element.
  std::size_t n = 0;
  for (;;) {
    skip_value();
    ++n;
    if (peek() != ',') return n;
    s_.skip_byte();
  }
}

void Reader::end_fixed_seq(std::size_t count) {
  int c = peek();
  if (c == ']') {
    seq_next(false);  // closes the array
    return;
  }
  if (c < 0) fail_at_peek("EOF while parsing a list");
  if (c != ',') fail_at_peek("trailing characters");
  s_.skip_byte();
  if (origin_ == Origin::Value) {
    std::size_t total = count + count_remaining_elements();
    fail_at_last(fmt::format("invalid length {}, expected fewer elements in array", total));
  }
  if (peek() == ']') fail_at_peek("trailing comma");
  fail_at_peek("trailing characters");
}

void read_struct(Reader& r, std::string_view struct_name, std::span<const FieldSpec> fields,
                 const std::function<void(std::size_t)>& read_field) {
  int c = r.peek();
  if (c == '{') {
    std::vector<bool> seen(fields.size(), false);
    r.read_map("", [&](std::string key) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name != key) continue;
        if (seen[i]) r.fail_at_last(fmt::format("duplicate field `{}`", fields[i].name));
        seen[i] = true;
        read_field(i);
        return;
      }
      r.skip_value();
    });
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && !fields[i].default_in_object)
        r.fail_at_last(fmt::format("missing field `{}`", fields[i].name));
    return;
  }
  if (c != '[') r.invalid_type(fmt::format("struct {}", struct_name));
  const std::string arity = fmt::format("struct {} with {} elements", struct_name, fields.size());
  r.begin_array();
  std::size_t i = 0;
  for (; i < fields.size(); ++i) {
    if (!r.seq_next(i == 0)) {
      for (std::size_t j = i; j < fields.size(); ++j)
        if (!fields[j].default_in_array)
          r.fail_at_last(fmt::format("invalid length {}, expected {}", j, arity));
      return;
    }
    read_field(i);
  }
  r.end_fixed_seq(fields.size());
}

}  // namespace job_store::json
