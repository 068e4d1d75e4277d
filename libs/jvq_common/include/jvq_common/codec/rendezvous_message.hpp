#pragma once
// Whole-message operations on RendezvousMessage, the message exchanged with the
// rendezvous and relay servers.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/msg/rendezvous_message.hpp"

namespace jvq_common {

using msg::RendezvousMessage;

std::vector<std::uint8_t> rendezvous_message_to_bytes(const RendezvousMessage& m);

// Parses one whole frame or datagram; the message owns copies of everything it holds.
[[nodiscard]] Result<RendezvousMessage> rendezvous_message_parse(std::span<const std::uint8_t> in);

// Debug text of a message for logs, on one line or (expanded) one entry per line.
// Tokens, keys and tunnelled HTTP headers and bodies appear by length only.
std::string fmt_rendezvous_message(const RendezvousMessage& m, bool expanded = false);

}  // namespace jvq_common
