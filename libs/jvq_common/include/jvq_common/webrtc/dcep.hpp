#pragma once
// The data-channel establishment protocol (RFC 8832): the OPEN message that names a new
// channel with its ordering and reliability, and the ACK that answers it. Both travel on
// the channel's own SCTP stream with payload protocol identifier 50.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common::webrtc {

inline constexpr std::uint32_t kDcepPpid = 50;

enum class DcepReliability : std::uint8_t { Reliable = 0, Rexmit = 1, Timed = 2 };

struct DcepChannelType {
  DcepReliability reliability = DcepReliability::Reliable;
  bool unordered = false;
  bool operator==(const DcepChannelType&) const = default;
  std::uint8_t wire() const {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(reliability) |
                                     (unordered ? 0x80 : 0));
  }
};

struct DcepOpen {
  DcepChannelType channel_type;
  std::uint16_t priority = 0;
  // Retransmissions (Rexmit) or milliseconds (Timed); ignored for Reliable.
  std::uint32_t reliability_parameter = 0;
  std::string label;
  std::string protocol;
  bool operator==(const DcepOpen&) const = default;
};

struct DcepAck {
  bool operator==(const DcepAck&) const = default;
};

using DcepMessage = std::variant<DcepOpen, DcepAck>;

// Fails on an empty or short message, an unknown message or channel type, and label or
// protocol lengths that run past the end.
[[nodiscard]] Result<DcepMessage> parse_dcep(std::span<const std::uint8_t> bytes);
// Fails when the label or the protocol is longer than its 16-bit length can say.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_dcep(const DcepMessage& message);

}  // namespace jvq_common::webrtc
