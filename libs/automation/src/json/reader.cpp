#include "json/reader.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "jvq_common/utf8.hpp"

namespace automation::json {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, unsigned cp) { jvq_common::utf8::append_code_point(out, static_cast<char32_t>(cp)); }

// A found string as the messages quote it: in quotes, with quote, backslash and control
// characters escaped.
std::string quote_found(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

int Reader::peek() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++pos_;
      continue;
    }
    return static_cast<unsigned char>(c);
  }
  return -1;
}

std::string Reader::position_suffix(std::size_t index) const {
  if (origin_ == Origin::Value) return {};
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, index - line_start);
}

void Reader::fail_at_peek(std::string message) const {
  std::size_t index = std::min(pos_ + 1, text_.size());
  throw ReadFailure{std::move(message) + position_suffix(index)};
}

void Reader::fail_at_last(std::string message) const {
  throw ReadFailure{std::move(message) + position_suffix(pos_)};
}

void Reader::enter() {
  if (++depth_ > 128) fail_at_peek("recursion limit exceeded");
}

void Reader::parse_ident(std::string_view rest) {
  for (char want : rest) {
    if (pos_ >= text_.size()) fail_at_last("EOF while parsing a value");
    char got = text_[pos_++];
    if (got != want) fail_at_last("expected ident");
  }
}

unsigned Reader::parse_hex4() {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) fail_at_last("EOF while parsing a string");
    char c = text_[pos_++];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      fail_at_last("invalid escape");
    v = v * 16 + static_cast<unsigned>(d);
  }
  return v;
}

std::string Reader::parse_string_body() {
  std::string out;
  std::size_t run = pos_;
  for (;;) {
    if (pos_ >= text_.size()) {
      pos_ = text_.size();
      fail_at_last("EOF while parsing a string");
    }
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out.append(text_.substr(run, pos_ - run));
      ++pos_;
      return out;
    }
    if (c == '\\') {
      out.append(text_.substr(run, pos_ - run));
      ++pos_;
      if (pos_ >= text_.size()) fail_at_last("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = parse_hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at_last("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              if (pos_ < text_.size()) ++pos_;
              fail_at_last("unexpected end of hex escape");
            }
            pos_ += 2;
            unsigned lo = parse_hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) fail_at_last("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          fail_at_last("invalid escape");
      }
      run = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      fail_at_last("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c >= 0x80) {
      std::size_t n = jvq_common::utf8::sequence_length(text_, pos_);
      if (n == 0) {
        ++pos_;
        fail_at_last("invalid unicode code point");
      }
      pos_ += n;
      continue;
    }
    ++pos_;
  }
}

Reader::Number Reader::parse_number() {
  const std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  auto at = [&](std::size_t i) -> int {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1;
  };
  if (!is_digit(at(pos_))) {
    if (pos_ < text_.size()) ++pos_;
    fail_at_last("invalid number");
  }
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (at(pos_) == '0') {
    ++pos_;
    if (is_digit(at(pos_))) fail_at_peek("invalid number");
  } else {
    while (is_digit(at(pos_))) {
      unsigned d = static_cast<unsigned>(at(pos_) - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++pos_;
    }
  }
  bool is_float = overflow;
  if (at(pos_) == '.') {
    is_float = true;
    ++pos_;
    if (!is_digit(at(pos_))) {
      if (at(pos_) < 0) fail_at_peek("EOF while parsing a value");
      fail_at_peek("invalid number");
    }
    while (is_digit(at(pos_))) ++pos_;
  }
  if (at(pos_) == 'e' || at(pos_) == 'E') {
    is_float = true;
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    if (!is_digit(at(pos_))) {
      if (at(pos_) < 0) fail_at_last("EOF while parsing a value");
      ++pos_;
      fail_at_last("invalid number");
    }
    while (is_digit(at(pos_))) ++pos_;
  }
  Number n{};
  if (!is_float) {
    if (!negative) {
      n.kind = Number::Unsigned;
      n.u = magnitude;
      return n;
    }
    if (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
      n.kind = Number::Signed;
      n.i = magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(magnitude);
      return n;
    }
    if (magnitude == 0) {  // "-0" reads as a float, as in the reference reader
      n.kind = Number::Float;
      n.f = -0.0;
      return n;
    }
  }
  std::string literal(text_.substr(start, pos_ - start));
  errno = 0;
  double f = std::strtod(literal.c_str(), nullptr);
  if (std::isinf(f)) fail_at_last("number out of range");
  n.kind = Number::Float;
  n.f = f;
  return n;
}

std::string Reader::describe(const Number& n) {
  switch (n.kind) {
    case Number::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case Number::Signed:
      return fmt::format("integer `{}`", n.i);
    case Number::Float: {
      std::string s = fmt::format("{}", n.f);
      if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
  }
  return {};
}

std::string Reader::describe_next() {
  int c = peek();
  switch (c) {
    case 'n':
      eat();
      parse_ident("ull");
      return "null";
    case 't':
      eat();
      parse_ident("rue");
      return "boolean `true`";
    case 'f':
      eat();
      parse_ident("alse");
      return "boolean `false`";
    case '"':
      eat();
      return "string " + quote_found(parse_string_body());
    default:
      return describe(parse_number());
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
  eat();
  return parse_string_body();
}

template <class T>
T Reader::read_integer(std::string_view name) {
  int c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(name);
  Number n = parse_number();
  if (n.kind == Number::Float)
    fail_at_last(fmt::format("invalid type: {}, expected {}", describe(n), name));
  bool ok = n.kind == Number::Unsigned ? std::in_range<T>(n.u) : std::in_range<T>(n.i);
  if (!ok) fail_at_last(fmt::format("invalid value: {}, expected {}", describe(n), name));
  return n.kind == Number::Unsigned ? static_cast<T>(n.u) : static_cast<T>(n.i);
}

std::uint64_t Reader::read_u64() { return read_integer<std::uint64_t>("u64"); }
std::uint32_t Reader::read_u32() { return read_integer<std::uint32_t>("u32"); }
std::uint8_t Reader::read_u8() { return read_integer<std::uint8_t>("u8"); }
std::int32_t Reader::read_i32() { return read_integer<std::int32_t>("i32"); }

bool Reader::read_bool() {
  int c = peek();
  if (c == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  invalid_type("a boolean");
}

bool Reader::read_null() {
  if (peek() != 'n') return false;
  eat();
  parse_ident("ull");
  return true;
}

void Reader::skip_value() {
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
    case 'n': case 't': case 'f': case '"':
      describe_next();
      return;
    default:
      if (c == '-' || is_digit(c)) {
        parse_number();
        return;
      }
      fail_at_peek("expected value");
  }
}

std::string_view Reader::read_raw_value() {
  peek();
  const std::size_t start = pos_;
  skip_value();
  return text_.substr(start, pos_ - start);
}

bool Reader::seq_next(bool first) {
  int c = peek();
  if (c == ']') {
    eat();
    return false;
  }
  if (c < 0) fail_at_peek("EOF while parsing a list");
  if (!first) {
    if (c != ',') fail_at_peek("expected `,` or `]`");
    eat();
    c = peek();
    if (c == ']') fail_at_peek("trailing comma");
    if (c < 0) fail_at_peek("EOF while parsing a value");
  }
  return true;
}

void Reader::read_seq(std::string_view expected, const std::function<void()>& element) {
  if (peek() != '[') invalid_type(expected);
  enter();
  eat();
  for (bool first = true; seq_next(first); first = false) element();
  leave();
}

void Reader::read_map(std::string_view expected,
                      const std::function<void(std::string)>& member) {
  if (peek() != '{') invalid_type(expected);
  enter();
  eat();
  bool first = true;
  for (;;) {
    int c = peek();
    if (c == '}') {
      eat();
      break;
    }
    if (c < 0) fail_at_peek("EOF while parsing an object");
    if (!first) {
      if (c != ',') fail_at_peek("expected `,` or `}`");
      eat();
      c = peek();
      if (c == '}') fail_at_peek("trailing comma");
      if (c < 0) fail_at_peek("EOF while parsing a value");
    }
    first = false;
    if (c != '"') fail_at_peek("key must be a string");
    eat();
    std::string key = parse_string_body();
    c = peek();
    if (c < 0) fail_at_peek("EOF while parsing an object");
    if (c != ':') fail_at_peek("expected `:`");
    eat();
    member(std::move(key));
  }
  leave();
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
  if (c == '"') {
    eat();
    return lookup(parse_string_body());
  }
  if (c != '{') {
    if (origin_ == Origin::Value) invalid_type("string or map");
    if (c < 0) fail_at_peek("EOF while parsing a value");
    fail_at_peek("expected value");
  }
  enter();
  eat();
  c = peek();
  if (origin_ == Origin::Value && c == '}')
    fail_at_peek("invalid value: map, expected map with a single key");
  if (c != '"') invalid_type("variant identifier");
  eat();
  std::string name = parse_string_body();
  c = peek();
  if (c < 0) fail_at_peek("EOF while parsing an object");
  if (c != ':') fail_at_peek("expected `:`");
  eat();
  if (origin_ == Origin::Value) {
    // A parsed map must hold exactly one key before its value is looked at.
    bool is_null = peek() == 'n';
    std::size_t value_pos = pos_;
    skip_value();
    if (peek() != '}') fail_at_peek("invalid value: map, expected map with a single key");
    std::size_t end = pos_;
    std::size_t index = lookup(name);
    if (!is_null) {
      pos_ = value_pos;
      invalid_type("unit variant");
    }
    pos_ = end + 1;
    leave();
    return index;
  }
  std::size_t index = lookup(name);
  if (!read_null()) invalid_type("unit");
  c = peek();
  if (c == '}') {
    eat();
    leave();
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
    int c = peek();
    if (c != ',') return n;
    eat();
  }
}

void Reader::end_fixed_seq(std::size_t count) {
  int c = peek();
  if (c == ']') {
    eat();
    return;
  }
  if (c < 0) fail_at_peek("EOF while parsing a list");
  if (c != ',') fail_at_peek("trailing characters");
  eat();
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
  r.enter();
  r.eat();
  std::size_t i = 0;
  bool ended = false;
  for (; i < fields.size(); ++i) {
    if (!r.seq_next(i == 0)) {
      ended = true;
      break;
    }
    read_field(i);
  }
  if (ended) {
    for (std::size_t j = i; j < fields.size(); ++j)
      if (!fields[j].default_in_array)
        r.fail_at_last(fmt::format("invalid length {}, expected {}", j, arity));
    r.leave();
    return;
  }
  r.end_fixed_seq(fields.size());
  r.leave();
}

}  // namespace automation::json
