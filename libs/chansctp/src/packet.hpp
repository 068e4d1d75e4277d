#pragma once
// One SCTP packet: common header, CRC-32c and the chunk list.
#include <cstdint>
#include <string>
#include <vector>

#include "chunk/chunk.hpp"

namespace chansctp {

struct Packet {
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  std::uint32_t verification_tag = 0;
  std::vector<Chunk> chunks;

  static constexpr std::size_t kHeaderSize = 12;

  // Parses one received datagram; the checksum is verified here.
  [[nodiscard]] static SctpResult<Packet> unmarshal(const Bytes& raw);
  // Appends the serialised packet (chunks padded, checksum set) to `out`; on error `out`
  // is left as it was.
  [[nodiscard]] SctpResult<void> marshal_to(std::vector<std::uint8_t>& out) const;
  [[nodiscard]] SctpResult<std::vector<std::uint8_t>> marshal() const;
  // Packet-level rules applied to every inbound packet before its chunks are handled.
  [[nodiscard]] SctpResult<void> check() const;
  std::string display() const;
};

}  // namespace chansctp
