#include "jvq_common/webrtc/dcep.hpp"

#include <cstdio>

namespace jvq_common::webrtc {
namespace {

constexpr std::uint8_t kAck = 0x02;
constexpr std::uint8_t kOpen = 0x03;
constexpr std::size_t kOpenHeader = 12;

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::string hex_byte(std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", b);
  return buf;
}

}  // namespace

Result<DcepMessage> parse_dcep(std::span<const std::uint8_t> b) {
  if (b.empty()) return fail(ErrorKind::InvalidData, "DCEP message is empty");
  if (b[0] == kAck) return DcepAck{};
  if (b[0] != kOpen)
    return fail(ErrorKind::InvalidData, "unknown DCEP message type " + hex_byte(b[0]));
  if (b.size() < kOpenHeader) return fail(ErrorKind::InvalidData, "DCEP open message is too short");
  DcepOpen open;
  const std::uint8_t type = b[1];
  const std::uint8_t reliability = type & 0x7f;
  if (reliability > 2)
    return fail(ErrorKind::InvalidData, "unknown DCEP channel type " + hex_byte(type));
  open.channel_type = {static_cast<DcepReliability>(reliability), (type & 0x80) != 0};
  open.priority = be16(&b[2]);
  open.reliability_parameter = be32(&b[4]);
  const std::size_t label_len = be16(&b[8]), protocol_len = be16(&b[10]);
  if (kOpenHeader + label_len + protocol_len > b.size())
    return fail(ErrorKind::InvalidData, "DCEP open message lengths exceed its size");
  const auto* p = reinterpret_cast<const char*>(b.data()) + kOpenHeader;
  open.label.assign(p, label_len);
  open.protocol.assign(p + label_len, protocol_len);
  return open;
}

Result<std::vector<std::uint8_t>> encode_dcep(const DcepMessage& message) {
  if (std::holds_alternative<DcepAck>(message)) return std::vector<std::uint8_t>{kAck};
  const auto& open = std::get<DcepOpen>(message);
  if (open.label.size() > 0xffff || open.protocol.size() > 0xffff)
    return fail(ErrorKind::InvalidInput, "DCEP label or protocol is longer than 65535 bytes");
  std::vector<std::uint8_t> out;
  out.reserve(kOpenHeader + open.label.size() + open.protocol.size());
  out.push_back(kOpen);
  out.push_back(open.channel_type.wire());
  put16(out, open.priority);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(open.reliability_parameter >> shift));
  put16(out, static_cast<std::uint16_t>(open.label.size()));
  put16(out, static_cast<std::uint16_t>(open.protocol.size()));
  out.insert(out.end(), open.label.begin(), open.label.end());
  out.insert(out.end(), open.protocol.begin(), open.protocol.end());
  return out;
}

}  // namespace jvq_common::webrtc
