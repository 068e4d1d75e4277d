#include "json/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace automation::json {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

Utf8Step utf8_step(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  unsigned char c = p[0];
  if (c < 0x80) return {Utf8Step::Valid, 1};
  // Second-byte ranges exclude overlong forms, surrogates and code points above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t width;
  if (c >= 0xC2 && c <= 0xDF) {
    width = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    width = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    width = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {Utf8Step::Invalid, 1};
  }
  if (n < 2) return {Utf8Step::Incomplete, n};
  if (p[1] < lo || p[1] > hi) return {Utf8Step::Invalid, 1};
  for (std::size_t i = 2; i < width; ++i) {
    if (n <= i) return {Utf8Step::Incomplete, n};
    if (!is_continuation(p[i])) return {Utf8Step::Invalid, i};
  }
  return {Utf8Step::Valid, width};
}

std::size_t decode_utf8_lossy(std::string_view bytes, std::string& out, bool final) {
  std::size_t i = 0, run = 0;  // [run, i) is valid text not yet copied
  while (i < bytes.size()) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      i += ascii_prefix(bytes.substr(i));
      continue;
    }
    Utf8Step step = utf8_step(bytes.substr(i));
    if (step.kind == Utf8Step::Valid) {
      i += step.length;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    if (step.kind == Utf8Step::Incomplete) {
      if (!final) return i;
      out.append(kReplacementCharacter);
      return bytes.size();
    }
    out.append(kReplacementCharacter);
    i += step.length;
    run = i;
  }
  out.append(bytes.substr(run, i - run));
  return bytes.size();
}

}  // namespace automation::json
