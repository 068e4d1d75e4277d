#pragma once
// Finding the bytes a JSON string cannot hold as they are (a byte below 0x20, a quotation
// mark or a backslash), many bytes at a time: the writer escapes them, the reader stops at
// them. Strings are mostly long plain runs.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jvq_common::json::detail {

// One flag bit (the byte's top bit) for each of the eight bytes of `w` that is below 0x20,
// a quotation mark or a backslash. Borrows can only raise flags above a flagged byte, so
// the lowest flag is always exact.
inline std::uint64_t escape_flags(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  std::uint64_t below_space = (w - kOnes * 0x20) & ~w & kHigh;
  std::uint64_t q = w ^ (kOnes * '"'), b = w ^ (kOnes * '\\');
  std::uint64_t quote = (q - kOnes) & ~q & kHigh;
  std::uint64_t backslash = (b - kOnes) & ~b & kHigh;
  return below_space | quote | backslash;
}

inline bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

#if defined(__SSE2__)
// One bit for each of the sixteen bytes of `v` that is below 0x20, a quotation mark or a
// backslash.
inline unsigned escape_mask16(__m128i v) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

// The end of the run of plain bytes of `s` from `i` on; with `kAscii`, a byte of 0x80 or
// above ends the run too (an ASCII run needs no UTF-8 check).
template <bool kAscii = false>
inline std::size_t plain_run_end(std::string_view s, std::size_t i) {
  const char* p = s.data();
  const std::size_t n = s.size();
#if defined(__SSE2__)
  auto mask16 = [](__m128i v) {
    unsigned m = escape_mask16(v);
    if constexpr (kAscii) m |= static_cast<unsigned>(_mm_movemask_epi8(v));
    return m;
  };
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const unsigned mask = mask16(a) | (mask16(b) << 16);
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
  if (i + 16 <= n) {
    const unsigned mask = mask16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
#endif
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::uint64_t flags = escape_flags(w);
    if constexpr (kAscii) flags |= w & kHigh;
    if (flags != 0) return i + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
  }
  while (i < n && !needs_escape(static_cast<unsigned char>(p[i])) &&
         (!kAscii || static_cast<unsigned char>(p[i]) < 0x80))
    ++i;
  return i;
}

}  // namespace jvq_common::json::detail
