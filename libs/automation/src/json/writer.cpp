#include "json/writer.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

#include "jvq_common/utf8.hpp"

namespace automation::json {

namespace {

// Whether any of the eight bytes of `w` is below 0x20, a quotation mark or a backslash.
bool word_needs_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  std::uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
  std::uint64_t quote = (q - kOnes) & ~q & kHigh;
  std::uint64_t backslash = (b - kOnes) & ~b & kHigh;
  return (below_space | quote | backslash) != 0;
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (!word_needs_escape(w)) {
        i += 7;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.substr(run));
  out.push_back('"');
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
