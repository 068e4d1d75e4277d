#pragma once
// Hexadecimal digits of bytes, one table for the whole tree.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace jvq_common::hex {

inline constexpr char kLower[] = "0123456789abcdef";
inline constexpr char kUpper[] = "0123456789ABCDEF";

// Two digits per byte, high nibble first.
inline void append(std::string& out, std::span<const std::uint8_t> bytes, bool upper = false) {
  const char* digits = upper ? kUpper : kLower;
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
}

inline std::string encode(std::span<const std::uint8_t> bytes, bool upper = false) {
  std::string out;
  out.reserve(2 * bytes.size());
  append(out, bytes, upper);
  return out;
}

inline std::string encode(std::string_view bytes, bool upper = false) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                upper);
}

// The value of one digit of either case; -1 for anything else.
constexpr int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace jvq_common::hex
