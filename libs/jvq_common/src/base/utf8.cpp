/*
 * Checks, repairs, quotes, splits and builds UTF-8 text held in plain byte strings.
 * sequence_length() is the one judge of what is valid: the other readers step through the text by
 * its result and differ in what they do when it returns 0. Runs of ASCII are skipped in blocks
 * where validity is checked or text repaired. The functions keep no state, so a caller that feeds
 * text in pieces carries the unread tail itself.
 */
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/base/hex.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jvq_common::utf8 {
namespace {

// Bytes a sequence led by `c` needs: 1 for ASCII and for bytes that lead none.
std::size_t wanted_length(std::uint8_t c) {
  return c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
}

// Length of the maximal prefix of an invalid sequence, replaced by one U+FFFD.
std::size_t invalid_length(std::string_view s, std::size_t i) {
  const std::uint8_t c = static_cast<std::uint8_t>(s[i]);
  std::size_t want = wanted_length(c);
  std::size_t n = 1;
  while (n < want && i + n < s.size()) {
    std::uint8_t d = static_cast<std::uint8_t>(s[i + n]);
    if ((d & 0xC0) != 0x80) break;
    // Only the second byte has a narrower range after these leads. E2 82 41 gives 2, so one U+FFFD
    // stands for E2 82 and the 41 is read again as text; ED A0 80 gives 1, and each of its bytes
    // is replaced separately.
    if (n == 1) {
      if (c == 0xE0 && d < 0xA0) break;
      if (c == 0xED && d > 0x9F) break;
      if (c == 0xF0 && d < 0x90) break;
      if (c == 0xF4 && d > 0x8F) break;
    }
    ++n;
  }
  return n;
}

// End of the run of ASCII bytes from s[i], sixteen (else eight) bytes at a time.
std::size_t ascii_end(std::string_view s, std::size_t i) {
  const char* p = s.data();
#if defined(__SSE2__)
  // The mask collects the top bit of every byte, so nonzero means a non-ASCII byte somewhere in
  // the 32. The loops below then find exactly where.
  for (; i + 32 <= s.size(); i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
  }
#endif
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    // memcpy because p + i need not be aligned for a 64-bit read.
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<std::uint8_t>(s[i]) < 0x80) ++i;
  return i;
}

}  // namespace

// Returns 0 for a sequence that is invalid or cut off by the end of `s`. `i` must be below
// s.size(), since the lead byte is read unchecked; cont() tests the bounds of the rest before
// reading them.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const std::uint8_t c = b(0);
  if (c < 0x80) return 1;
  auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only encode ASCII in two bytes.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// The result is the offset of the first byte that starts no valid sequence, or the full size.
std::size_t valid_prefix_len(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<std::uint8_t>(s[i]) < 0x80) {
      i = ascii_end(s, i);
      continue;
    }
    std::size_t n = sequence_length(s, i);
    if (n == 0) return i;
    i += n;
  }
  return s.size();
}

bool is_valid(std::string_view s) { return valid_prefix_len(s) == s.size(); }

// Returns how many bytes were used up. With `final` false the caller must put the rest in front of
// its next piece: "a" E2 82 appends "a" and returns 1, while with `final` true it appends "a" and
// one U+FFFD and returns 3.
std::size_t append_lossy(std::string_view s, std::string& out, bool final) {
  std::size_t i = 0, run = 0;  // [run, i) is valid text not yet copied
  while (i < s.size()) {
    if (static_cast<std::uint8_t>(s[i]) < 0x80) {
      i = ascii_end(s, i);
      continue;
    }
    if (std::size_t n = sequence_length(s, i); n != 0) {
      i += n;
      continue;
    }
    out.append(s.substr(run, i - run));
    std::size_t bad = invalid_length(s, i);
    // A byte that leads nothing, such as FF, wants length 1 and is replaced at once, as no later
    // byte could complete it.
    if (!final && i + bad == s.size() && bad < wanted_length(static_cast<std::uint8_t>(s[i])))
      return i;  // the start of a character whose rest has not arrived
    out += "\xEF\xBF\xBD";
    i += bad;
    run = i;
  }
  out.append(s.substr(run, i - run));
  return s.size();
}

std::string to_lossy(std::string_view s) {
  std::string out;
  // U+FFFD takes three bytes, so a lone bad byte grows the text by two; the spare eight cover four
  // of them.
  out.reserve(s.size() + 8);
  append_lossy(s, out, true);
  return out;
}

// Each invalid byte counts as one, so E2 82 counts two although to_lossy() turns it into a single
// U+FFFD.
std::size_t count_chars(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) {
    std::size_t n = sequence_length(s, i);
    i += n == 0 ? 1 : n;
  }
  return count;
}

}  // namespace jvq_common::utf8

namespace jvq_common::utf8 {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_length(s, i);
    if (n == 0) {
      auto c = static_cast<std::uint8_t>(s[i]);
      out += "\\x";
      out.push_back(hex::kLower[c >> 4]);
      out.push_back(hex::kLower[c & 15]);
      ++i;
      continue;
    }
    char c = s[i];
    if (n > 1) {
      out.append(s.substr(i, n));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\0') {
      out += "\\0";
    } else if (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7f) {
      auto u = static_cast<std::uint8_t>(c);
      out += "\\u{";
      if (u >= 16) out.push_back(hex::kLower[u >> 4]);
      out.push_back(hex::kLower[u & 15]);
      out += "}";
    } else {
      out.push_back(c);
    }
    i += n;
  }
  out += "\"";
  return out;
}

}  // namespace jvq_common::utf8

namespace jvq_common::utf8 {
namespace {

// The code point of the valid sequence at s[i] and its length; length 1 and no code
// point for an invalid byte.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  std::size_t n = sequence_length(s, i);
  // This value is no code point, so it never counts as white space and bad bytes stay inside their
  // word.
  if (n == 0) return {0xFFFFFFFF, 1};
  auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<std::uint8_t>(s[i + k]));
  };
  switch (n) {
    case 1:
      return {b(0), 1};
    case 2:
      return {((b(0) & 0x1F) << 6) | (b(1) & 0x3F), 2};
    case 3:
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
      return {((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F), 3};
    default:
      return {((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F),
              4};
  }
}

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range ends before U+200B, the zero width space, which does not separate words.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> out;
  // npos means no word is open, so runs of white space yield no empty strings.
  std::size_t word = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decode_at(s, i);
    if (is_white_space(cp)) {
      if (word != std::string_view::npos) out.emplace_back(s.substr(word, i - word));
      word = std::string_view::npos;
    } else if (word == std::string_view::npos) {
      word = i;
    }
    i += n;
  }
  if (word != std::string_view::npos) out.emplace_back(s.substr(word));
  return out;
}

// The result points into `s` and lives no longer than its text. `end` moves with every visible
// character, so inner spaces stay: "  a b " gives start 2 and end 5. Text of white space alone
// gives an empty view.
std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0, end = 0;
  bool seen = false;
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, n] = decode_at(s, i);
    if (!is_white_space(cp)) {
      if (!seen) start = i;
      seen = true;
      end = i + n;
    }
    i += n;
  }
  return seen ? s.substr(start, end - start) : std::string_view();
}

// The value is not checked: the caller must pass at most 0x10FFFF and no surrogate, since D800
// would become ED A0 80, which sequence_length() rejects. 0x20AC becomes E2 82 AC.
void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace jvq_common::utf8
