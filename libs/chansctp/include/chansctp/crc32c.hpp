#pragma once
// CRC-32c (Castagnoli, reflected, initial value and final xor 0xFFFFFFFF), the SCTP
// checksum. Uses the SSE 4.2 instruction where the processor has it.
#include <cstdint>
#include <span>

namespace chansctp {

std::uint32_t crc32c(std::span<const std::uint8_t> data);
// Running form: crc32c(d) == ~crc32c_update(kCrc32cInit, d).
constexpr std::uint32_t kCrc32cInit = 0xFFFFFFFF;
std::uint32_t crc32c_update(std::uint32_t state, std::span<const std::uint8_t> data);

}  // namespace chansctp
