#include "jvq_common/rendezvous_message.hpp"

#include <fmt/format.h>

#include "jvq_common/pb/debug_text.hpp"

namespace jvq_common {

std::vector<std::uint8_t> rendezvous_message_to_bytes(const RendezvousMessage& m) {
  return pb::encode(m);
}

Result<RendezvousMessage> rendezvous_message_parse(std::span<const std::uint8_t> in) {
  return pb::decode<RendezvousMessage>(in);
}

namespace {

// A log line stays bounded however many values a message holds: the text is cut at
// this many bytes, never inside a character, followed by the count of the rest.
constexpr std::size_t kMaxDebugText = 16384;

}  // namespace

std::string fmt_rendezvous_message(const RendezvousMessage& m, bool expanded) {
  std::string t = pb::to_debug_text(m, expanded);
  if (t.size() <= kMaxDebugText) return t;
  std::size_t n = kMaxDebugText;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  const std::size_t rest = t.size() - n;
  t.resize(n);
  t += fmt::format(" … ({} more bytes)", rest);
  return t;
}

}  // namespace jvq_common
