/*
 * Converts SCTP packets between wire bytes and the Packet struct, checks packet-level rules and
 * prints packets. Parsing verifies the checksum before it looks at a chunk, then walks the chunks
 * by their length fields. Serialising goes the other way and fills in the checksum last, since it
 * covers the finished bytes.
 */
#include "packet.hpp"

#include <fmt/format.h>

namespace chansctp {

using Code = SctpError::Code;

SctpResult<Packet> Packet::unmarshal(const Bytes& raw) {
  const std::size_t n = raw.size();
  if (n < kHeaderSize) return sctp_fail(Code::ErrPacketRawTooSmall);
  const std::uint8_t* d = raw.data();
  Packet p;
  p.source_port = get_u16(d);
  p.destination_port = get_u16(d + 2);
  p.verification_tag = get_u32(d + 4);
  // The checksum is stored low byte first, unlike the big-endian fields before it.
  std::uint32_t theirs = std::uint32_t{d[8]} | std::uint32_t{d[9]} << 8 |
                         std::uint32_t{d[10]} << 16 | std::uint32_t{d[11]} << 24;
  // The checksum covers the packet with its own field taken as zero; the body is hashed
  // in place.
  std::uint8_t head[kHeaderSize];
  std::memcpy(head, d, 8);
  std::memset(head + 8, 0, 4);
  std::uint32_t state =
      crc32c_update(kCrc32cInit, std::span<const std::uint8_t>(head, kHeaderSize));
  state = crc32c_update(state, std::span<const std::uint8_t>(d + kHeaderSize, n - kHeaderSize));
  std::uint32_t computed = ~state;
  if (computed != theirs) return sctp_fail(Code::ErrChecksumMismatch);

  std::size_t off = kHeaderSize;
  while (off != n) {
    if (off + 4 > n) return sctp_fail(Code::ErrParseSctpChunkNotEnoughData);
    // The chunk gets all the remaining bytes, not just its own, so it has to check its length
    // field itself.
    auto c = Chunk::unmarshal(raw.slice(off));
    if (!c) return std::unexpected(c.error());
    std::size_t len = get_u16(d + off + 2);
    p.chunks.push_back(std::move(*c));
    // The length field leaves out padding: a length of 17 advances by 20. If the final padding is
    // absent, off passes n and the packet is refused.
    off += len + padding_of(len);
    if (off > n) return sctp_fail(Code::ErrParseSctpChunkNotEnoughData);
  }
  return p;
}

SctpResult<void> Packet::marshal_to(std::vector<std::uint8_t>& b) const {
  std::size_t start = b.size();
  put_u16(b, source_port);
  put_u16(b, destination_port);
  put_u32(b, verification_tag);
  // Placeholder: the checksum is computed over zeros here and patched in below.
  put_u32(b, 0);
  for (const auto& c : chunks) {
    auto r = c.marshal_to(b);
    if (!r) {
      // Drops the header and any chunks already written, keeping what the caller had in the
      // buffer.
      b.resize(start);
      return std::unexpected(r.error());
    }
    while ((b.size() - start) % 4 != 0) b.push_back(0);
  }
  std::uint32_t crc = crc32c(std::span<const std::uint8_t>(b.data() + start, b.size() - start));
  b[start + 8] = static_cast<std::uint8_t>(crc);
  b[start + 9] = static_cast<std::uint8_t>(crc >> 8);
  b[start + 10] = static_cast<std::uint8_t>(crc >> 16);
  b[start + 11] = static_cast<std::uint8_t>(crc >> 24);
  return {};
}

SctpResult<std::vector<std::uint8_t>> Packet::marshal() const {
  std::vector<std::uint8_t> b;
  auto r = marshal_to(b);
  if (!r) return std::unexpected(r.error());
  return b;
}

SctpResult<void> Packet::check() const {
  if (source_port == 0) return sctp_fail(Code::ErrSctpPacketSourcePortZero);
  if (destination_port == 0) return sctp_fail(Code::ErrSctpPacketDestinationPortZero);
  // ChunkInit stands for both INIT and INIT ACK, and the rules below concern INIT alone.
  auto is_init = [](const Chunk& c) {
    const auto* i = c.as<ChunkInit>();
    return i && !i->is_ack;
  };
  if (chunks.size() == 1 && is_init(chunks[0]) && verification_tag != 0)
    return sctp_fail(Code::ErrInitChunkVerifyTagNotZero);
  if (chunks.size() > 1)
    for (const auto& c : chunks)
      if (is_init(c)) return sctp_fail(Code::ErrInitChunkBundled);
  return {};
}

std::string Packet::display() const {
  std::string s = fmt::format(
      "Packet:\n        source_port: {}\n        destination_port: {}\n        verification_tag: "
      "{}\n        ",
      source_port, destination_port, verification_tag);
  for (const auto& c : chunks) s += "Chunk: " + c.display();
  return s;
}

}  // namespace chansctp
