#include "json.hpp"

#include "jvq_common/utf8.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ipc::json {

void push_utf8(std::string& out, std::uint32_t cp) { jvq_common::utf8::append_code_point(out, static_cast<char32_t>(cp)); }

namespace {

// The end of the run of bytes from `i` on that a JSON string holds as they are (no
// quote, backslash or control character), checked eight bytes at a time: message
// strings are mostly long plain runs.
std::size_t plain_run_end(std::string_view s, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::size_t n = s.size();
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A byte below 0x20 (bytes from 0x80 up never count), a quote or a backslash.
    if (((w - kOnes * 0x20) & ~w & kHighs) | has_zero_byte(w ^ (kOnes * '"')) |
        has_zero_byte(w ^ (kOnes * '\\')))
      break;
    i += 8;
  }
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') break;
    ++i;
  }
  return i;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct ByteText {
  std::array<char, 4> text;
  std::uint8_t len;
};

constexpr std::array<ByteText, 256> make_byte_texts() {
  std::array<ByteText, 256> t{};
  for (int v = 0; v < 256; ++v) {
    ByteText& e = t[v];
    if (v >= 100) {
      e.text = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                static_cast<char>('0' + v % 10), ','};
      e.len = 3;
    } else if (v >= 10) {
      e.text = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10), ',', 0};
      e.len = 2;
    } else {
      e.text = {static_cast<char>('0' + v), ',', 0, 0};
      e.len = 1;
    }
  }
  return t;
}
constexpr std::array<ByteText, 256> BYTE_TEXTS = make_byte_texts();

const Error& eof_value() {
  static const Error e("EOF while parsing a value");
  return e;
}

}  // namespace

// ---- Writer -------------------------------------------------------------------------------

void Writer::u64(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::f32(float v) {
  if (!std::isfinite(v)) {
    null();
    return;
  }
  if (v == 0.0f) {
    raw(std::signbit(v) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.05e+01".
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr);
  std::string digits;
  std::size_t i = 0;
  if (sci[0] == '-') {
    raw('-');
    i = 1;
  }
  std::size_t epos = sci.find('e');
  for (; i < epos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  int exp10 = 0;
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exp10);
  int n = static_cast<int>(digits.size());
  int p = exp10 + 1;  // value = 0.digits * 10^p
  if (p >= n && p <= 13) {
    raw(digits);
    out_.append(static_cast<std::size_t>(p - n), '0');
    raw(".0");
  } else if (p >= 1 && p <= 13) {
    raw(std::string_view(digits).substr(0, p));
    raw('.');
    raw(std::string_view(digits).substr(p));
  } else if (p >= -5 && p <= 0) {
    raw("0.");
    out_.append(static_cast<std::size_t>(-p), '0');
    raw(digits);
  } else {
    raw(digits[0]);
    if (n > 1) {
      raw('.');
      raw(std::string_view(digits).substr(1));
    }
    raw('e');
    i64(p - 1);
  }
}

void Writer::string(std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  if (!jvq_common::utf8::is_valid(s)) {
    string(jvq_common::utf8::to_lossy(s));
    return;
  }
  raw('"');
  const std::size_t n = s.size();
  std::size_t i = 0;
  for (;;) {
    std::size_t end = plain_run_end(s, i);  // UTF-8 sequences pass unchanged
    out_.append(s.data() + i, end - i);
    if (end == n) break;
    auto c = static_cast<unsigned char>(s[end]);
    switch (c) {
      case '"': raw("\\\""); break;
      case '\\': raw("\\\\"); break;
      case '\b': raw("\\b"); break;
      case '\t': raw("\\t"); break;
      case '\n': raw("\\n"); break;
      case '\f': raw("\\f"); break;
      case '\r': raw("\\r"); break;
      default:
        raw("\\u00");
        raw(HEX[c >> 4]);
        raw(HEX[c & 0xF]);
    }
    i = end + 1;
  }
  raw('"');
}

void Writer::character(char32_t c) {
  std::string one;
  std::uint32_t cp = c;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  push_utf8(one, cp);
  string(one);
}

void Writer::bytes(std::span<const std::uint8_t> b) {
  raw('[');
  if (!b.empty()) {
    std::size_t at = out_.size();
    out_.resize(at + b.size() * 4);
    char* p = out_.data() + at;
    for (std::uint8_t v : b) {
      const ByteText& e = BYTE_TEXTS[v];
      std::memcpy(p, e.text.data(), 4);  // digits then ','; the extra bytes are overwritten
      p += e.len + 1;
    }
    out_.resize(static_cast<std::size_t>(p - out_.data()) - 1);  // drop the last ','
  }
  raw(']');
}

// ---- Stream -------------------------------------------------------------------------------

void Stream::skip_ws() {
  while (p_ < t_.size() && is_ws(t_[p_])) ++p_;
}

bool Stream::at_end() {
  skip_ws();
  return p_ == t_.size();
}

Result<Kind> Stream::peek() {
  skip_ws();
  if (p_ >= t_.size()) return std::unexpected(eof_value());
  switch (t_[p_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (t_[p_] == '-' || is_digit(t_[p_])) return Kind::Number;
      return fail("expected value");
  }
}

Result<void> Stream::literal(std::string_view word) {
  if (t_.substr(p_, word.size()) != word) return fail("expected value");
  p_ += word.size();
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
  if (auto r = literal("false"); !r) return std::unexpected(r.error());
  return false;
}

Result<Number> Stream::read_number() {
  skip_ws();
  std::size_t start = p_, n = t_.size();
  bool neg = false;
  if (p_ < n && t_[p_] == '-') {
    neg = true;
    ++p_;
  }
  if (p_ >= n) return fail("EOF while parsing a number");
  if (t_[p_] == '0') {
    ++p_;
  } else if (t_[p_] >= '1' && t_[p_] <= '9') {
    while (p_ < n && is_digit(t_[p_])) ++p_;
  } else {
    return fail("invalid number");
  }
  std::size_t int_end = p_;
  bool real = false;
  if (p_ < n && t_[p_] == '.') {
    ++p_;
    if (p_ >= n || !is_digit(t_[p_])) return fail("invalid number");
    while (p_ < n && is_digit(t_[p_])) ++p_;
    real = true;
  }
  if (p_ < n && (t_[p_] == 'e' || t_[p_] == 'E')) {
    ++p_;
    if (p_ < n && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
    if (p_ >= n || !is_digit(t_[p_])) return fail("invalid number");
    while (p_ < n && is_digit(t_[p_])) ++p_;
    real = true;
  }
  Number num;
  if (!real) {
    std::uint64_t u = 0;
    std::size_t ds = start + (neg ? 1 : 0);
    auto r = std::from_chars(t_.data() + ds, t_.data() + int_end, u);
    if (r.ec == std::errc()) {
      if (!neg) {
        num.cls = Number::Class::Unsigned;
        num.u = u;
        return num;
      }
      if (u != 0 && u <= (std::uint64_t{1} << 63)) {
        num.cls = Number::Class::Negative;
        num.i = u == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(u);
        return num;
      }
    }
    // "-0" and integers too large for 64 bits are reals.
  }
  num.cls = Number::Class::Real;
  double d = 0;
  auto r = std::from_chars(t_.data() + start, t_.data() + p_, d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars does not say which way it ran out; strtod does.
    std::string copy(t_.substr(start, p_ - start));
    errno = 0;
    d = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(d)) return fail("number out of range");
    if (errno == ERANGE && std::fabs(d) < 1.0) d = neg ? -0.0 : 0.0;
  } else if (r.ec != std::errc()) {
    return fail("invalid number");
  }
  num.d = d;
  return num;
}

Result<std::uint32_t> Stream::hex4() {
  if (p_ + 4 > t_.size()) return fail("EOF while parsing a string");
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    char c = t_[p_++];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return fail("invalid escape");
  }
  return v;
}

Result<std::string_view> Stream::read_str(std::string& scratch) {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '"') return fail("invalid type: expected a string");
  ++p_;
  std::size_t start = p_, n = t_.size();
  p_ = plain_run_end(t_, p_);
  if (p_ >= n) return fail("EOF while parsing a string");
  if (t_[p_] == '"') return t_.substr(start, p_++ - start);
  if (t_[p_] != '\\') return fail("control character in string");
  scratch.assign(t_.substr(start, p_ - start));
  while (p_ < n) {
    unsigned char c = static_cast<unsigned char>(t_[p_]);
    if (c == '"') {
      ++p_;
      return std::string_view(scratch);
    }
    if (c < 0x20) return fail("control character in string");
    if (c != '\\') {
      std::size_t run = p_;
      p_ = plain_run_end(t_, p_);
      scratch.append(t_.substr(run, p_ - run));
      continue;
    }
    if (++p_ >= n) return fail("EOF while parsing a string");
    char e = t_[p_++];
    switch (e) {
      case '"': scratch.push_back('"'); break;
      case '\\': scratch.push_back('\\'); break;
      case '/': scratch.push_back('/'); break;
      case 'b': scratch.push_back('\b'); break;
      case 'f': scratch.push_back('\f'); break;
      case 'n': scratch.push_back('\n'); break;
      case 'r': scratch.push_back('\r'); break;
      case 't': scratch.push_back('\t'); break;
      case 'u': {
        auto cu = hex4();
        if (!cu) return std::unexpected(cu.error());
        std::uint32_t cp = *cu;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate in string");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p_ + 2 > n || t_[p_] != '\\' || t_[p_ + 1] != 'u')
            return fail("lone surrogate in string");
          p_ += 2;
          auto lo = hex4();
          if (!lo) return std::unexpected(lo.error());
          if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("lone surrogate in string");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        push_utf8(scratch, cp);
        break;
      }
      default: return fail("invalid escape");
    }
  }
  return fail("EOF while parsing a string");
}

Result<std::vector<std::uint8_t>> Stream::read_text_bytes() {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '"') return fail("invalid type: expected a string");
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
    char e = t_[p_++];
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
        auto cu = hex4();
        if (!cu) return std::unexpected(cu.error());
        std::uint32_t cp = *cu;
        if (cp >= 0xD800 && cp <= 0xDBFF && p_ + 2 <= n && t_[p_] == '\\' && t_[p_ + 1] == 'u') {
          p_ += 2;
          auto lo = hex4();
          if (!lo) return std::unexpected(lo.error());
          if (*lo < 0xDC00 || *lo > 0xDFFF) return fail("lone surrogate in string");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
        }
        // A lone surrogate is kept as the three-byte form of its code unit.
        push_utf8(out, cp);
        break;
      }
      default: return fail("invalid escape");
    }
  }
  return fail("EOF while parsing a string");
}

Result<void> Stream::enter() {
  if (++depth_ > MAX_DEPTH) return fail("recursion limit exceeded");
  return {};
}

Result<void> Stream::begin_array() {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '[') return fail("invalid type: expected an array");
  ++p_;
  return enter();
}

Result<bool> Stream::next_element(bool& first) {
  skip_ws();
  if (p_ >= t_.size()) return fail("EOF while parsing a list");
  if (first) {
    first = false;
    if (t_[p_] == ']') {
      ++p_;
      --depth_;
      return false;
    }
    return true;
  }
  if (t_[p_] == ']') {
    ++p_;
    --depth_;
    return false;
  }
  if (t_[p_] != ',') return fail("expected `,` or `]`");
  ++p_;
  skip_ws();
  if (p_ < t_.size() && t_[p_] == ']') return fail("trailing comma");
  return true;
}

Result<void> Stream::begin_object() {
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != '{') return fail("invalid type: expected an object");
  ++p_;
  return enter();
}

Result<std::optional<std::string_view>> Stream::next_key(bool& first, std::string& scratch) {
  skip_ws();
  if (p_ >= t_.size()) return fail("EOF while parsing an object");
  if (t_[p_] == '}') {
    if (!first) {
      ++p_;
      --depth_;
      return std::nullopt;
    }
    ++p_;
    --depth_;
    first = false;
    return std::nullopt;
  }
  if (!first) {
    if (t_[p_] != ',') return fail("expected `,` or `}`");
    ++p_;
    skip_ws();
    if (p_ < t_.size() && t_[p_] == '}') return fail("trailing comma");
  }
  first = false;
  if (p_ >= t_.size() || t_[p_] != '"') return fail("key must be a string");
  auto key = read_str(scratch);
  if (!key) return std::unexpected(key.error());
  skip_ws();
  if (p_ >= t_.size() || t_[p_] != ':') return fail("expected `:`");
  ++p_;
  return std::optional<std::string_view>(*key);
}

Result<void> Stream::skip_value(bool count_depth) {
  // Iterative, so that a deeply nested value that is only stepped over cannot exhaust
  // the stack; `open` holds the brackets still open.
  std::string open;
  std::string scratch;
  auto too_deep = [&] { return count_depth && depth_ + static_cast<int>(open.size()) > MAX_DEPTH; };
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
        if (too_deep()) return fail("recursion limit exceeded");
        skip_ws();
        if (p_ < t_.size() && t_[p_] == ']') {
          ++p_;
          open.pop_back();
          break;
        }
        continue;
      case Kind::Object:
        ++p_;
        open.push_back('}');
        if (too_deep()) return fail("recursion limit exceeded");
        skip_ws();
        if (p_ < t_.size() && t_[p_] == '}') {
          ++p_;
          open.pop_back();
          break;
        }
        {
          if (p_ >= t_.size() || t_[p_] != '"') return fail("key must be a string");
          if (auto r = read_str(scratch); !r) return std::unexpected(r.error());
          skip_ws();
          if (p_ >= t_.size() || t_[p_] != ':') return fail("expected `:`");
          ++p_;
        }
        continue;
    }
    // A value ended: close brackets or move to the next element.
    for (;;) {
      if (open.empty()) return {};
      skip_ws();
      if (p_ >= t_.size()) return fail("EOF while parsing a value");
      char c = t_[p_];
      if (c == open.back()) {
        ++p_;
        open.pop_back();
        continue;
      }
      if (c != ',') return fail("expected `,`");
      ++p_;
      skip_ws();
      if (open.back() == '}') {
        if (p_ >= t_.size() || t_[p_] != '"') return fail("key must be a string");
        if (auto r = read_str(scratch); !r) return std::unexpected(r.error());
        skip_ws();
        if (p_ >= t_.size() || t_[p_] != ':') return fail("expected `:`");
        ++p_;
      } else if (p_ < t_.size() && t_[p_] == ']') {
        return fail("trailing comma");
      }
      break;
    }
  }
}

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
        e.key.assign(**key);
        auto item = buffer_value();
        if (!item) return item;
        e.value = std::move(*item);
        v.entries.push_back(std::move(e));
      }
    }
  }
  return fail("expected value");
}

// ---- Tree ---------------------------------------------------------------------------------

Result<BufferedValue*> Tree::take() {
  if (!cur_) return std::unexpected(eof_value());
  BufferedValue* v = cur_;
  cur_ = nullptr;
  return v;
}

Result<Kind> Tree::peek() {
  if (!cur_) return std::unexpected(eof_value());
  switch (cur_->type) {
    case BufferedValue::Type::Null: return Kind::Null;
    case BufferedValue::Type::Bool: return Kind::Bool;
    case BufferedValue::Type::Unsigned:
    case BufferedValue::Type::Negative:
    case BufferedValue::Type::Real: return Kind::Number;
    case BufferedValue::Type::Text: return Kind::String;
    case BufferedValue::Type::Array: return Kind::Array;
    case BufferedValue::Type::Object: return Kind::Object;
  }
  return fail("expected value");
}

Result<void> Tree::read_null() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != BufferedValue::Type::Null) return fail("invalid type: expected null");
  return {};
}

Result<bool> Tree::read_bool() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != BufferedValue::Type::Bool) return fail("invalid type: expected a boolean");
  return (*v)->b;
}

Result<Number> Tree::read_number() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  auto t = (*v)->type;
  if (t != BufferedValue::Type::Unsigned && t != BufferedValue::Type::Negative &&
      t != BufferedValue::Type::Real)
    return fail("invalid type: expected a number");
  return (*v)->num;
}

Result<std::string_view> Tree::read_str(std::string&) {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  if ((*v)->type != BufferedValue::Type::Text) return fail("invalid type: expected a string");
  return std::string_view((*v)->text);
}

Result<std::vector<std::uint8_t>> Tree::read_text_bytes() {
  std::string unused;
  auto s = read_str(unused);
  if (!s) return std::unexpected(s.error());
  return std::vector<std::uint8_t>(s->begin(), s->end());
}

Result<void> Tree::begin_array() {
  if (!cur_ || cur_->type != BufferedValue::Type::Array)
    return fail("invalid type: expected an array");
  stack_.push_back({cur_, 0});
  cur_ = nullptr;
  return {};
}

Result<bool> Tree::next_element(bool& first) {
  first = false;
  Frame& f = stack_.back();
  if (f.next < f.node->items.size()) {
    cur_ = &f.node->items[f.next++];
    return true;
  }
  stack_.pop_back();
  cur_ = nullptr;
  return false;
}

Result<void> Tree::begin_object() {
  if (!cur_ || cur_->type != BufferedValue::Type::Object)
    return fail("invalid type: expected an object");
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

Result<void> Tree::skip_value(bool) {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  return {};
}

Result<BufferedValue> Tree::buffer_value() {
  auto v = take();
  if (!v) return std::unexpected(v.error());
  return std::move(**v);
}

}  // namespace ipc::json
