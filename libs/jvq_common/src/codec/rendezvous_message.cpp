#include "jvq_common/codec/rendezvous_message.hpp"

#include "jvq_common/codec/pb/debug_text.hpp"

namespace jvq_common {

std::vector<std::uint8_t> rendezvous_message_to_bytes(const RendezvousMessage& m) {
  return pb::encode(m);
}

Result<RendezvousMessage> rendezvous_message_parse(std::span<const std::uint8_t> in) {
  return pb::decode<RendezvousMessage>(in);
}

std::string fmt_rendezvous_message(const RendezvousMessage& m, bool expanded) {
  return pb::to_debug_text(m, expanded);
}

}  // namespace jvq_common
