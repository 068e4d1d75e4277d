#pragma once
// Byte-building helpers for the format tests.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "packet.hpp"

namespace chansctp::test {

using ByteVec = std::vector<std::uint8_t>;

inline ByteVec bytes(std::initializer_list<int> v) {
  ByteVec b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}
inline ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A raw chunk: type, flags, length field = 4 + value size (or `len` when given), value.
inline ByteVec raw_chunk(int type, int flags, const ByteVec& value, int len = -1) {
  ByteVec b = bytes({type, flags});
  int l = len < 0 ? static_cast<int>(value.size()) + 4 : len;
  b.push_back(static_cast<std::uint8_t>(l >> 8));
  b.push_back(static_cast<std::uint8_t>(l));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}
inline ByteVec padded(ByteVec b) {
  while (b.size() % 4) b.push_back(0);
  return b;
}
// A datagram with ports 5000/5000, tag 1 (unless given) and a correct checksum.
inline ByteVec datagram(const ByteVec& body, std::uint32_t tag = 1) {
  ByteVec b = bytes({0x13, 0x88, 0x13, 0x88, int(tag >> 24), int((tag >> 16) & 255),
                     int((tag >> 8) & 255), int(tag & 255), 0, 0, 0, 0});
  b.insert(b.end(), body.begin(), body.end());
  std::uint32_t c = crc32c(b);
  b[8] = c & 255;
  b[9] = (c >> 8) & 255;
  b[10] = (c >> 16) & 255;
  b[11] = c >> 24;
  return b;
}
[[nodiscard]] inline SctpResult<Packet> parse(const ByteVec& d) {
  return Packet::unmarshal(Bytes(d));
}

}  // namespace chansctp::test
