#pragma once
// Standard Base64 (the "+/" alphabet, padded), one codec for the whole tree: keys, signatures,
// stored secrets and screenshots all travel in this one form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jvq_common::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

inline std::string encode(std::string_view bytes) {
  return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Nothing unless the whole text is canonical padded Base64: no whitespace, no missing padding,
// no stray bits in the last digit, nothing after the padding.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace jvq_common::base64
