#include "jvq_common/codec/peer_message.hpp"

namespace jvq_common {

std::vector<std::uint8_t> peer_message_to_bytes(const PeerMessage& m) { return pb::encode(m); }

Result<PeerMessage> peer_message_parse(std::span<const std::uint8_t> frame) {
  return pb::decode<PeerMessage>(frame);
}

Result<PeerMessage> peer_message_parse(const pb::SharedBytes& frame) {
  return pb::decode<PeerMessage>(frame);
}

}  // namespace jvq_common
