#pragma once
// Whole-message operations on PeerMessage, the one message of a peer session frame.
#include <cstdint>
#include <span>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/codec/pb/shared_bytes.hpp"
#include "jvq_common/msg/peer_message.hpp"

namespace jvq_common {

using msg::PeerMessage;

std::vector<std::uint8_t> peer_message_to_bytes(const PeerMessage& m);

// Parses one whole frame. Bytes fields are copied out of `frame`.
[[nodiscard]] Result<PeerMessage> peer_message_parse(std::span<const std::uint8_t> frame);
// Parses one whole frame; bytes fields (file data) refer into `frame` without a copy.
[[nodiscard]] Result<PeerMessage> peer_message_parse(const pb::SharedBytes& frame);

}  // namespace jvq_common
