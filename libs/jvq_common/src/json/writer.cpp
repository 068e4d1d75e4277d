#include "jvq_common/json/writer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "json/plain_scan.hpp"
#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/utf8.hpp"

namespace jvq_common::json {

namespace {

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
constexpr std::array<ByteText, 256> kByteTexts = make_byte_texts();

// Appends `s`, which needs no escape, in quotation marks. Room for a few bytes more is
// taken along, so the closing of the document does not copy a long text again.
void append_quoted_plain(std::string& out, std::string_view s) {
  const std::size_t need = out.size() + s.size() + 2;
  if (need > out.capacity()) out.reserve(std::max(need + 64, 2 * out.capacity()));
  out.push_back('"');
  out.append(s);
  out.push_back('"');
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  // The plain front is copied as it is; most strings are plain to the end.
  const std::size_t clean = detail::plain_run_end(s, 0);
  if (clean == s.size()) {
    append_quoted_plain(out, s);
    return;
  }
  // The rest is written through a pointer into room for the worst case (every byte as
  // \u00XX), then cut to what was used. Clean bytes are stored a block at a time as they
  // are scanned (the room covers a whole block past any position), so a text with a line
  // feed every few dozen bytes costs no copy call per line.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + clean + 6 * (s.size() - clean) + 2, [&](char* buf,
                                                                             std::size_t) {
    constexpr const char* kHex = hex::kLower;
    char* p = buf + start;
    *p++ = '"';
    const char* src = s.data();
    const std::size_t n = s.size();
    std::memcpy(p, src, clean);
    p += clean;
    std::size_t i = clean;
    while (i < n) {
#if defined(__SSE2__)
      if (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
        const unsigned mask = detail::escape_mask16(v);
        if (mask == 0) {
          i += 16;
          p += 16;
          continue;
        }
        const auto clean = static_cast<std::size_t>(std::countr_zero(mask));
        i += clean;
        p += clean;
      } else
#endif
          if (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, src + i, 8);
        std::memcpy(p, &w, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        std::uint64_t flags = detail::escape_flags(w);
        if (flags == 0) {
          i += 8;
          p += 8;
          continue;
        }
        const auto clean = static_cast<std::size_t>(std::countr_zero(flags)) / 8;
        i += clean;
        p += clean;
      } else if (!detail::needs_escape(static_cast<unsigned char>(src[i]))) {
        *p++ = src[i++];
        continue;
      }
      auto c = static_cast<unsigned char>(src[i++]);
      *p++ = '\\';
      switch (c) {
        case '"':
          *p++ = '"';
          break;
        case '\\':
          *p++ = '\\';
          break;
        case '\b':
          *p++ = 'b';
          break;
        case '\f':
          *p++ = 'f';
          break;
        case '\n':
          *p++ = 'n';
          break;
        case '\r':
          *p++ = 'r';
          break;
        case '\t':
          *p++ = 't';
          break;
        default:
          std::memcpy(p, "u00", 3);
          p += 3;
          *p++ = kHex[c >> 4];
          *p++ = kHex[c & 15];
      }
    }
    *p++ = '"';
    return static_cast<std::size_t>(p - buf);
  });
}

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

// Shortest round-trip digits of `v`, always with a fraction part or an exponent, so a
// reader takes the number back as a real.
template <class F>
void Writer::any_real(F v) {
  if (!std::isfinite(v)) {
    null();
    return;
  }
  if (v == F(0)) {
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

void Writer::f32(float v) { any_real(v); }

void Writer::real(double v) { any_real(v); }

void Writer::string(std::string_view s) {
  // Most strings are plain ASCII: one scan shows they are valid and need no escape.
  if (detail::plain_run_end<true>(s, 0) == s.size()) {
    append_quoted_plain(out_, s);
    return;
  }
  if (!utf8::is_valid(s)) {
    append_escaped(out_, utf8::to_lossy(s));
    return;
  }
  append_escaped(out_, s);
}

void Writer::character(char32_t c) {
  std::string one;
  std::uint32_t cp = c;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  utf8::append_code_point(one, static_cast<char32_t>(cp));
  string(one);
}

void Writer::bytes(std::span<const std::uint8_t> b) {
  raw('[');
  if (!b.empty()) {
    std::size_t at = out_.size();
    out_.resize(at + b.size() * 4);
    char* p = out_.data() + at;
    for (std::uint8_t v : b) {
      const ByteText& e = kByteTexts[v];
      std::memcpy(p, e.text.data(), 4);  // digits then ','; the extra bytes are overwritten
      p += e.len + 1;
    }
    out_.resize(static_cast<std::size_t>(p - out_.data()) - 1);  // drop the last ','
  }
  raw(']');
}

}  // namespace jvq_common::json
