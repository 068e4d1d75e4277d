#include "json/writer.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "jvq_common/utf8.hpp"

namespace automation::json {

namespace {

// One flag bit (the byte's top bit) for each of the eight bytes of `w` that is below 0x20,
// a quotation mark or a backslash. Borrows can only raise flags above a flagged byte, so
// the lowest flag is always exact.
std::uint64_t escape_flags(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  std::uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
  std::uint64_t quote = (q - kOnes) & ~q & kHigh;
  std::uint64_t backslash = (b - kOnes) & ~b & kHigh;
  return below_space | quote | backslash;
}

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  // Written through a pointer into room for the worst case (every byte as \u00XX), then
  // cut to what was used: a text with a line feed every few dozen bytes would otherwise
  // spend most of its time in appends.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + 6 * s.size() + 2, [&](char* buf, std::size_t) {
    static constexpr char kHex[] = "0123456789abcdef";
    char* p = buf + start;
    *p++ = '"';
    const char* src = s.data();
    std::size_t run = 0, i = 0;
    auto flush_run = [&] {
      std::memcpy(p, src + run, i - run);
      p += i - run;
    };
    while (i < s.size()) {
      // Eight bytes at a time up to the next byte that needs an escape.
      if (i + 8 <= s.size()) {
        std::uint64_t w;
        std::memcpy(&w, src + i, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        std::uint64_t flags = escape_flags(w);
        if (flags == 0) {
          i += 8;
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(flags)) / 8;
      } else if (!needs_escape(static_cast<unsigned char>(src[i]))) {
        ++i;
        continue;
      }
      flush_run();
      auto c = static_cast<unsigned char>(src[i]);
      run = ++i;
      *p++ = '\\';
      switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
          std::memcpy(p, "u00", 3);
          p += 3;
          *p++ = kHex[c >> 4];
          *p++ = kHex[c & 15];
      }
    }
    flush_run();
    *p++ = '"';
    return static_cast<std::size_t>(p - buf);
  });
}

void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (need_comma_) out_.push_back(',');
}

void Writer::open(char c) {
  separate();
  out_.push_back(c);
  need_comma_ = false;
}

void Writer::close(char c) {
  out_.push_back(c);
  need_comma_ = true;
}

void Writer::key(std::string_view k) {
  separate();
  raw_string(k);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::raw_string(std::string_view s) {
  if (!jvq_common::utf8::is_valid(s)) throw WriteFailure{"text contains invalid UTF-8 characters"};
  append_escaped(out_, s);
}

void Writer::string(std::string_view s) {
  separate();
  raw_string(s);
  need_comma_ = true;
}

void Writer::path(const std::filesystem::path& p) {
  const std::string& s = p.native();
  if (!jvq_common::utf8::is_valid(s)) throw WriteFailure{"path contains invalid UTF-8 characters"};
  string(s);
}

void Writer::u64(std::uint64_t v) {
  separate();
  out_ += fmt::format("{}", v);
  need_comma_ = true;
}

void Writer::i64(std::int64_t v) {
  separate();
  out_ += fmt::format("{}", v);
  need_comma_ = true;
}

void Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
  need_comma_ = true;
}

void Writer::null() {
  separate();
  out_ += "null";
  need_comma_ = true;
}

}  // namespace automation::json
