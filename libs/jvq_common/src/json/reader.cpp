/*
 * Reads JSON through two sources that offer the same steps: Stream parses text by moving the
 * cursor p_ over it, and Tree walks a value that was buffered before. A container is opened with
 * begin_array or begin_object, then next_element or next_key is called until it reports the end,
 * with the value read between two calls. Stream shares p_ and depth_ between its methods, while
 * Tree shares cur_, the value to be read next, and stack_, the containers still open. A failure
 * comes back as an Error worded by the caller's rules, and p_ is not moved back, so a failed read
 * cannot be tried again from its start.
 */
#include "jvq_common/json/reader.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "json/plain_scan.hpp"
#include "jvq_common/base/utf8.hpp"

namespace jvq_common::json {

namespace {

// The first byte in [i, end) that starts no valid UTF-8 sequence, or `end`. (A sequence
// never runs past `end`: the byte there is ASCII.)
std::size_t invalid_utf8_at(std::string_view s, std::size_t i, std::size_t end) {
  // The prefix length counts from the start of the cut-out piece, so `i` is added to get an index
  // into `s`; a fully valid piece gives `end`.
  return i + utf8::valid_prefix_len(s.substr(i, end - i));
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- Stream -------------------------------------------------------------------------------

std::string Stream::position(std::size_t index) const {
  if (!rules_->positions) return {};
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < index && i < t_.size(); ++i) {
    if (t_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, index - line_start);
}

Error Stream::fault(Fault f, std::size_t index) const {
  std::string_view text = rules_->text(f);
  if (!rules_->positions) return Error(std::string(text));
  return Error(std::string(text) + position(index));
}

void Stream::skip_ws() {
  while (p_ < t_.size() && is_ws(t_[p_])) ++p_;
}

// Skips trailing whitespace first, so a text that ends in a newline still counts as fully read.
bool Stream::at_end() {
  skip_ws();
  return p_ == t_.size();
}

// Looks without consuming. The cast to unsigned char keeps a byte of 0xff at 255, distinct from
// the -1 that means the end.
int Stream::next_byte() {
  skip_ws();
  return p_ < t_.size() ? static_cast<unsigned char>(t_[p_]) : -1;
}

// Judges by the first byte alone and leaves it in place: "nope" is announced as Null here and
// fails only in read_null.
Result<Kind> Stream::peek() {
  skip_ws();
  if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::EofValue));
  switch (t_[p_]) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      if (t_[p_] == '-' || is_digit(t_[p_])) return Kind::Number;
      return std::unexpected(fault_next(Fault::ExpectedValue));
  }
}

// Consumes each byte before comparing it, so a mismatch is placed on the wrong byte: in "[trux]"
// the x is the fifth byte and the fault says column 5. What follows the word is not looked at;
// "nullx" reads as null and leaves the x for the next step.
Result<void> Stream::literal(std::string_view word) {
  for (char want : word) {
    if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::LiteralEof));
    if (t_[p_++] != want) return std::unexpected(fault_here(Fault::LiteralMismatch));
  }
  return {};
}

Result<void> Stream::read_null() {
  skip_ws();
  return literal("null");
}

Result<bool> Stream::read_bool() {
  skip_ws();
  if (p_ < t_.size() && t_[p_] == 't') {
    if (auto r = literal("true"); !r) return std::unexpected(r.error());
    return true;
  }
  // Whatever does not begin with t is matched against "false", so a value of another kind is
  // reported as a literal mismatch here, where Tree reports NotBool.
  if (auto r = literal("false"); !r) return std::unexpected(r.error());
  return false;
}

// Checks the grammar by hand first, moving p_ past the number, and converts the span afterwards.
// "7" comes back as Unsigned, "-7" as Negative, and "7.0", "7e0" and "-0" as Real.
Result<Number> Stream::read_number() {
  skip_ws();
  std::size_t start = p_, n = t_.size();
  bool neg = false;
  if (p_ < n && t_[p_] == '-') {
    neg = true;
    ++p_;
  }
  if (p_ >= n) return std::unexpected(fault_here(Fault::NumberEof));
  if (t_[p_] == '0') {
    ++p_;
    // Without this rule "01" reads as the number 0 and the 1 stays behind for the next step to
    // reject.
    if (rules_->leading_zero_fails && p_ < n && is_digit(t_[p_]))
      return std::unexpected(fault_next(Fault::InvalidNumber));
  } else if (t_[p_] >= '1' && t_[p_] <= '9') {
    while (p_ < n && is_digit(t_[p_])) ++p_;
  } else {
    return std::unexpected(fault_next(Fault::InvalidNumber));
  }
  std::size_t int_end = p_;
  bool real = false;
  if (p_ < n && t_[p_] == '.') {
    ++p_;
    // A fraction needs at least one digit: "1." at the end of the text is cut short, while "1.x"
    // is invalid. The exponent below follows the same rule after its optional sign.
    if (p_ >= n) return std::unexpected(fault_here(Fault::NumberCutShort));
    if (!is_digit(t_[p_])) return std::unexpected(fault_next(Fault::InvalidNumber));
    while (p_ < n && is_digit(t_[p_])) ++p_;
    real = true;
  }
  if (p_ < n && (t_[p_] == 'e' || t_[p_] == 'E')) {
    ++p_;
    if (p_ < n && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
    if (p_ >= n) return std::unexpected(fault_here(Fault::NumberCutShort));
    if (!is_digit(t_[p_])) return std::unexpected(fault_next(Fault::InvalidNumber));
    while (p_ < n && is_digit(t_[p_])) ++p_;
    real = true;
  }
  Number num;
  if (!real) {
    std::uint64_t u = 0;
    // The digits are parsed without the minus, since from_chars takes no sign for an unsigned
    // type; `neg` puts it back below.
    std::size_t ds = start + (neg ? 1 : 0);
    auto r = std::from_chars(t_.data() + ds, t_.data() + int_end, u);
    if (r.ec == std::errc()) {
      if (!neg) {
        num.cls = Number::Class::Unsigned;
        num.u = u;
        return num;
      }
      // Zero is left out because an integer cannot hold the sign of "-0". The bound is the
      // magnitude of the smallest int64, so -9223372036854775808 is still Negative and
      // -9223372036854775809 becomes a Real.
      if (u != 0 && u <= (std::uint64_t{1} << 63)) {
        num.cls = Number::Class::Negative;
        // A magnitude of 2^63 does not fit in int64, so it cannot be cast and negated like the
        // others and is given directly.
        num.i = u == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(u);
        return num;
      }
    }
    // "-0" and integers too large for 64 bits are reals.
  }
  num.cls = Number::Class::Real;
  double d = 0;
  // Starts at the minus sign, which from_chars accepts for a double, so the sign needs no separate
  // handling on this path.
  auto r = std::from_chars(t_.data() + start, t_.data() + p_, d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars does not say which way it ran out; strtod does.
    std::string copy(t_.substr(start, p_ - start));
    // strtod sets errno on a range error but does not clear it on success, so an older ERANGE
    // would be mistaken for one from this call.
    errno = 0;
    d = std::strtod(copy.c_str(), nullptr);
    // Too large fails under any rules: "1e400" turns into infinity. Too small, as "1e-400", turns
    // into zero and fails only with underflow_fails; otherwise it is taken as a zero that keeps
    // its sign.
    if (std::isinf(d)) return std::unexpected(fault_here(Fault::NumberOutOfRange));
    if (errno == ERANGE && std::fabs(d) < 1.0) {
      if (rules_->underflow_fails && d == 0.0) return std::unexpected(fault_here(Fault::NumberOutOfRange));
      d = neg ? -0.0 : 0.0;
    }
  } else if (r.ec != std::errc()) {
    return std::unexpected(fault_here(Fault::InvalidNumber));
  }
  num.d = d;
  return num;
}

Result<std::uint32_t> Stream::hex4() {
  if (rules_->escape_needs_four && p_ + 4 > t_.size()) {
    p_ = t_.size();
    return std::unexpected(fault_here(Fault::StringEof));
  }
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::StringEof));
    char c = t_[p_++];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::unexpected(fault_here(Fault::InvalidEscape));
  }
  return v;
}

// Expects p_ on the byte after the backslash; the callers make sure that there is one. Appends the
// decoded character to `out` and leaves p_ after the whole escape, including the second half of a
// surrogate pair.
Result<void> Stream::escape(std::string& out, bool keep_lone) {
  const std::size_t n = t_.size();
  char e = t_[p_++];
  switch (e) {
    case '"':
      out.push_back('"');
      return {};
    case '\\':
      out.push_back('\\');
      return {};
    case '/':
      out.push_back('/');
      return {};
    case 'b':
      out.push_back('\b');
      return {};
    case 'f':
      out.push_back('\f');
      return {};
    case 'n':
      out.push_back('\n');
      return {};
    case 'r':
      out.push_back('\r');
      return {};
    case 't':
      out.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(fault_here(Fault::InvalidEscape));
  }
  auto cu = hex4();
  if (!cu) return std::unexpected(cu.error());
  std::uint32_t cp = *cu;
  // A low half that comes first has nothing to pair with, so it fails here before the pairing
  // below is tried.
  if (!keep_lone && cp >= 0xDC00 && cp <= 0xDFFF)
    return std::unexpected(fault_here(Fault::LoneSurrogate));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (p_ + 2 > n || t_[p_] != '\\' || t_[p_ + 1] != 'u') {
      if (!keep_lone) {
        if (p_ < n) ++p_;
        return std::unexpected(fault_here(Fault::SurrogateEnd));
      }
    } else {
      p_ += 2;
      auto lo = hex4();
      if (!lo) return std::unexpected(lo.error());
      if (*lo < 0xDC00 || *lo > 0xDFFF) return std::unexpected(fault_here(Fault::LoneSurrogate));
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
    }
  }
  // With `keep_lone`, a lone surrogate is kept as the three-byte form of its code unit.
  utf8::append_code_point(out, static_cast<char32_t>(cp));
  return {};
}

// A string without escapes is returned as a view into the text and `scratch` stays untouched;
// after the first escape the view points into `scratch`. The caller must therefore keep both alive
// and copy the result before using `scratch` again.
Result<std::string_view> Stream::read_str(std::string& scratch) {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '"') return std::unexpected(fault_next(Fault::NotString));
  ++p_;
  const std::size_t start = p_, n = t_.size();
  const bool check = rules_->check_utf8;
  // Each plain run is checked before the byte that ends it is looked at, so the first
  // fault in the text is the one reported.
  auto run_to = [&](std::size_t from) -> Result<void> {
    if (!check) {
      p_ = detail::plain_run_end(t_, from);
      return {};
    }
    // ASCII is valid UTF-8 and ends no sequence early: only the run's part from its first
    // byte beyond ASCII on needs the check.
    p_ = detail::plain_run_end<true>(t_, from);
    if (p_ < n && static_cast<unsigned char>(t_[p_]) >= 0x80) {
      const std::size_t wide = p_;
      p_ = detail::plain_run_end(t_, wide);
      if (std::size_t bad = invalid_utf8_at(t_, wide, p_); bad != p_) {
        // Stepping past the bad byte makes the reported place include it: for a quote, an a and a
        // 0xff, `bad` is 2 and the column is 3.
        p_ = bad + 1;
        return std::unexpected(fault_here(Fault::InvalidUtf8));
      }
    }
    return {};
  };
  if (auto r = run_to(p_); !r) return std::unexpected(r.error());
  if (p_ >= n) return std::unexpected(fault_here(Fault::StringEof));
  // The length is computed from p_ on the closing quote, which is thus left out, and the increment
  // then moves past it.
  if (t_[p_] == '"') return t_.substr(start, p_++ - start);
  if (t_[p_] != '\\') {
    ++p_;
    return std::unexpected(fault_here(Fault::ControlCharacter));
  }
  // The first escape ends the zero-copy case: the plain text so far is copied, and the loop
  // appends runs and decoded escapes in turn.
  scratch.assign(t_.substr(start, p_ - start));
  while (p_ < n) {
    unsigned char c = static_cast<unsigned char>(t_[p_]);
    if (c == '"') {
      ++p_;
      return std::string_view(scratch);
    }
    if (c < 0x20) {
      ++p_;
      return std::unexpected(fault_here(Fault::ControlCharacter));
    }
    if (c != '\\') {
      std::size_t run = p_;
      // The byte at p_ is plain here, so a successful run takes at least one byte and the loop
      // moves on.
      if (auto r = run_to(p_); !r) return std::unexpected(r.error());
      scratch.append(t_.substr(run, p_ - run));
      continue;
    }
    if (++p_ >= n) return std::unexpected(fault_here(Fault::StringEof));
    if (auto r = escape(scratch, false); !r) return std::unexpected(r.error());
  }
  return std::unexpected(fault_here(Fault::StringEof));
}

// More lenient than read_str: no UTF-8 check is made, raw control characters pass, and a lone
// surrogate is kept. The result is bytes and need not be valid text.
Result<std::vector<std::uint8_t>> Stream::read_text_bytes() {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '"') return std::unexpected(fault_next(Fault::NotString));
  ++p_;
  std::string out;
  std::size_t n = t_.size();
  while (p_ < n) {
    char c = t_[p_];
    if (c == '"') {
      ++p_;
      return std::vector<std::uint8_t>(out.begin(), out.end());
    }
    if (c != '\\') {
      out.push_back(c);  // control characters pass as bytes of their own value
      ++p_;
      continue;
    }
    if (++p_ >= n) break;
    if (auto r = escape(out, true); !r) return std::unexpected(r.error());
  }
  p_ = n;
  return std::unexpected(fault_here(Fault::StringEof));
}

// Called after the bracket is consumed, so the fault is placed on it. With max_depth 2, "[[1]]"
// passes and the third bracket of "[[[1]]]" raises depth_ to 3 and fails. The level is given back
// where next_element or next_key meets the closing bracket.
Result<void> Stream::enter() {
  if (++depth_ > rules_->max_depth) return std::unexpected(fault_here(Fault::RecursionLimit));
  return {};
}

Result<void> Stream::begin_array() {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '[') return std::unexpected(fault_next(Fault::NotArray));
  ++p_;
  return enter();
}

// The caller sets `first` to true before the first call and passes the same variable each time.
// After true, p_ stands before an element that must be consumed before the next call, or its first
// byte is taken for a missing comma.
Result<bool> Stream::next_element(bool& first) {
  skip_ws();
  if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::ListEof));
  // Tested before `first`, so "[]" ends at once. A bracket after a comma, as in "[1,]", is caught
  // further down instead.
  if (t_[p_] == ']') {
    ++p_;
    --depth_;
    first = false;
    return false;
  }
  if (first) {
    first = false;
    return true;
  }
  if (t_[p_] != ',') return std::unexpected(fault_next(Fault::ExpectedCommaOrBracket));
  ++p_;
  skip_ws();
  if (p_ < t_.size() && t_[p_] == ']') return std::unexpected(fault_next(Fault::TrailingComma));
  return true;
}

Result<void> Stream::begin_object() {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '{') return std::unexpected(fault_next(Fault::NotObject));
  ++p_;
  return enter();
}

// Follows the protocol of next_element but also takes the key and its colon, so the value comes
// next. The key may be a view into `scratch` and then lasts only until `scratch` is used again;
// nullopt means the object has ended.
Result<std::optional<std::string_view>> Stream::next_key(bool& first, std::string& scratch) {
  skip_ws();
  if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::ObjectEof));
  if (t_[p_] == '}') {
    ++p_;
    --depth_;
    first = false;
    return std::nullopt;
  }
  if (!first) {
    if (t_[p_] != ',') return std::unexpected(fault_next(Fault::ExpectedCommaOrBrace));
    ++p_;
    skip_ws();
    // Needed before the byte tests below, which read t_[p_] without looking at the length.
    if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::KeyEof));
    if (t_[p_] == '}') return std::unexpected(fault_next(Fault::TrailingComma));
  }
  first = false;
  if (t_[p_] != '"') return std::unexpected(fault_next(Fault::KeyNotString));
  auto key = read_str(scratch);
  if (!key) return std::unexpected(key.error());
  skip_ws();
  if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::ColonEof));
  if (t_[p_] != ':') return std::unexpected(fault_next(Fault::ExpectedColon));
  ++p_;
  return std::optional<std::string_view>(*key);
}

Result<void> Stream::skip_value(bool count_depth) {
  // Iterative, so that a deeply nested value that is only stepped over cannot exhaust
  // the stack; `open` holds the brackets still open.
  std::string open;
  // Skipped strings are still fully read, so a bad escape in them is a fault as anywhere else;
  // only the result is dropped.
  std::string scratch;
  auto too_deep = [&] {
    // depth_ stays unchanged while skipping, so the levels opened here are added to those the
    // caller has already entered.
    return count_depth && depth_ + static_cast<int>(open.size()) > rules_->max_depth;
  };
  auto key_and_colon = [&]() -> Result<void> {
    if (p_ >= t_.size() || t_[p_] != '"') return std::unexpected(fault_next(Fault::KeyNotString));
    if (auto r = read_str(scratch); !r) return std::unexpected(r.error());
    skip_ws();
    if (p_ >= t_.size() || t_[p_] != ':') return std::unexpected(fault_next(Fault::ExpectedColon));
    ++p_;
    return {};
  };
  for (;;) {
    // One value starts here.
    auto k = peek();
    if (!k) return std::unexpected(k.error());
    switch (*k) {
      case Kind::Null:
        if (auto r = read_null(); !r) return r;
        break;
      case Kind::Bool:
        if (auto r = read_bool(); !r) return std::unexpected(r.error());
        break;
      case Kind::Number:
        if (auto r = read_number(); !r) return std::unexpected(r.error());
        break;
      case Kind::String:
        if (auto r = read_str(scratch); !r) return std::unexpected(r.error());
        break;
      case Kind::Array:
        ++p_;
        open.push_back(']');
        if (too_deep()) return std::unexpected(fault_here(Fault::RecursionLimit));
        skip_ws();
        if (p_ < t_.size() && t_[p_] == ']') {
          ++p_;
          // An empty container is a finished value, so `break` goes on to the closing loop below,
          // whereas `continue` starts the outer loop on the first element.
          open.pop_back();
          break;
        }
        continue;
      case Kind::Object:
        ++p_;
        open.push_back('}');
        if (too_deep()) return std::unexpected(fault_here(Fault::RecursionLimit));
        skip_ws();
        if (p_ < t_.size() && t_[p_] == '}') {
          ++p_;
          open.pop_back();
          break;
        }
        // The outer loop expects a value at p_, so the key and colon are taken first, here and
        // after each comma in an object.
        if (auto r = key_and_colon(); !r) return r;
        continue;
    }
    // A value ended: close brackets or move to the next element.
    for (;;) {
      // No open bracket is left, so the value that just ended is the one to be skipped. For
      // "[1,[2]]", `open` grows to two entries, and the two closing brackets empty it.
      if (open.empty()) return {};
      skip_ws();
      if (p_ >= t_.size()) return std::unexpected(fault_here(Fault::SkipEof));
      char c = t_[p_];
      if (c == open.back()) {
        ++p_;
        open.pop_back();
        continue;
      }
      if (c != ',') return std::unexpected(fault_next(Fault::SkipExpectedComma));
      ++p_;
      skip_ws();
      if (open.back() == '}') {
        if (auto r = key_and_colon(); !r) return r;
      } else if (p_ < t_.size() && t_[p_] == ']') {
        return std::unexpected(fault_next(Fault::TrailingComma));
      }
      break;
    }
  }
}

// Calls itself for nested values. Each such call follows a begin_array or begin_object, so
// max_depth also bounds the use of the stack.
Result<BufferedValue> Stream::buffer_value() {
  auto k = peek();
  if (!k) return std::unexpected(k.error());
  BufferedValue v;
  switch (*k) {
    case Kind::Null:
      if (auto r = read_null(); !r) return std::unexpected(r.error());
      v.type = BufferedValue::Type::Null;
      return v;
    case Kind::Bool: {
      auto r = read_bool();
      if (!r) return std::unexpected(r.error());
      v.type = BufferedValue::Type::Bool;
      v.b = *r;
      return v;
    }
    case Kind::Number: {
      auto r = read_number();
      if (!r) return std::unexpected(r.error());
      v.num = *r;
      v.type = r->cls == Number::Class::Unsigned   ? BufferedValue::Type::Unsigned
               : r->cls == Number::Class::Negative ? BufferedValue::Type::Negative
                                                   : BufferedValue::Type::Real;
      return v;
    }
    case Kind::String: {
      std::string scratch;
      auto r = read_str(scratch);
      if (!r) return std::unexpected(r.error());
      v.type = BufferedValue::Type::Text;
      v.text.assign(*r);
      return v;
    }
    case Kind::Array: {
      if (auto r = begin_array(); !r) return std::unexpected(r.error());
      v.type = BufferedValue::Type::Array;
      bool first = true;
      for (;;) {
        auto more = next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return v;
        auto item = buffer_value();
        if (!item) return item;
        v.items.push_back(std::move(*item));
      }
    }
    case Kind::Object: {
      if (auto r = begin_object(); !r) return std::unexpected(r.error());
      v.type = BufferedValue::Type::Object;
      bool first = true;
      std::string scratch;
      for (;;) {
        auto key = next_key(first, scratch);
        if (!key) return std::unexpected(key.error());
        if (!*key) return v;
        BufferedEntry e;
        // Copied at once, since the view may point into `scratch`, which the next key overwrites.
        // Entries are appended in text order and a repeated key is kept as another entry.
        e.key.assign(**key);
        auto item = buffer_value();
        if (!item) return item;
        e.value = std::move(*item);
        v.entries.push_back(std::move(e));
      }
    }
  }
  return std::unexpected(fault_next(Fault::ExpectedValue));
}

// ---- Tree ---------------------------------------------------------------------------------

Error Tree::fault(Fault f) const { return Error(std::string(rules_->text(f))); }

// Hands out the current value once and clears it, so a second read without a next_element or
// next_key between fails with EofValue. The value counts as taken even if the caller then finds
// the wrong type.
Result<BufferedValue*> Tree::take() {
  if (!cur_) return std::unexpected(fault(Fault::EofValue));
  BufferedValue* v = cur_;
  cur_ = nullptr;
  return v;
}

Result<Kind> Tree::peek() {
  if (!cur_) return std::unexpected(fault(Fault::EofValue));
  switch (cur_->type) {
    case BufferedValue::Type::Null:
      return Kind::Null;
    case BufferedValue::Type::Bool:
      return Kind::Bool;
    case BufferedValue::Type::Unsigned:
    case BufferedValue::Type::Negative:
    case BufferedValue::Type::Real:
      return Kind::Number;
    case BufferedValue::Type::Text:
      return Kind::String;
    case BufferedValue::Type::Array:
      return Kind::Array;
    case BufferedValue::Type::Object:
      return Kind::Object;
  }
  return std::unexpected(fault(Fault::ExpectedValue));
}

Result<void> Tree::read_null() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != BufferedValue::Type::Null) return std::unexpected(fault(Fault::NotNull));
  return {};
}

Result<bool> Tree::read_bool() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != BufferedValue::Type::Bool) return std::unexpected(fault(Fault::NotBool));
  return (*v)->b;
}

Result<Number> Tree::read_number() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  auto t = (*v)->type;
  if (t != BufferedValue::Type::Unsigned && t != BufferedValue::Type::Negative &&
      t != BufferedValue::Type::Real)
    return std::unexpected(fault(Fault::NotNumber));
  return (*v)->num;
}

// The view points into the buffered node and the scratch string is ignored; the view holds as long
// as that node is neither changed nor destroyed.
Result<std::string_view> Tree::read_str(std::string&) {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != BufferedValue::Type::Text) return std::unexpected(fault(Fault::NotString));
  return std::string_view((*v)->text);
}

Result<std::vector<std::uint8_t>> Tree::read_text_bytes() {
  std::string unused;
  auto s = read_str(unused);
  if (!s) return std::unexpected(s.error());
  return std::vector<std::uint8_t>(s->begin(), s->end());
}

// On a mismatch cur_ is kept, so the value can still be read as something else. On success the
// container moves to stack_, and there is no current value until next_element sets one.
Result<void> Tree::begin_array() {
  if (!cur_ || cur_->type != BufferedValue::Type::Array)
    return std::unexpected(fault(Fault::NotArray));
  stack_.push_back({cur_, 0});
  cur_ = nullptr;
  return {};
}

// Needs the frame that begin_array pushed. The place is kept in the frame, so `first` carries no
// information here, and an element left unread is simply passed over.
Result<bool> Tree::next_element(bool& first) {
  first = false;
  Frame& f = stack_.back();
  if (f.next < f.node->items.size()) {
    cur_ = &f.node->items[f.next++];
    return true;
  }
  // Uncovers the frame of the enclosing container, which already points past this one, so its own
  // iteration goes on with the next item.
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

Result<void> Tree::begin_object() {
  if (!cur_ || cur_->type != BufferedValue::Type::Object)
    return std::unexpected(fault(Fault::NotObject));
  stack_.push_back({cur_, 0});
  cur_ = nullptr;
  return {};
}

Result<std::optional<std::string_view>> Tree::next_key(bool& first, std::string&) {
  first = false;
  Frame& f = stack_.back();
  if (f.next < f.node->entries.size()) {
    BufferedEntry& e = f.node->entries[f.next++];
    cur_ = &e.value;
    return std::optional<std::string_view>(e.key);
  }
  stack_.pop_back();
  cur_ = nullptr;
  return std::optional<std::string_view>();
}

// Dropping the pointer skips the whole subtree without walking it, so there is no depth to count.
Result<void> Tree::skip_value(bool) {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  return {};
}

Result<BufferedValue> Tree::buffer_value() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  // Moves the subtree out instead of copying it. The node stays in its parent's list in a
  // moved-from state, so the frames on stack_ still point to valid containers.
  return std::move(**v);
}

}  // namespace jvq_common::json
