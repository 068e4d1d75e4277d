// Any input either fails to parse or survives encode, parse, encode unchanged.
#include <cstdlib>

#include "jvq_common/codec/peer_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto frame = jvq_common::pb::SharedBytes::copy_of(std::span(data, size));
  auto m = jvq_common::peer_message_parse(frame);
  if (!m) return 0;
  auto once = jvq_common::peer_message_to_bytes(*m);
  auto again = jvq_common::peer_message_parse(once);
  // Bytes, not values, are compared: a NaN double never equals itself.
  if (!again) std::abort();
  if (jvq_common::peer_message_to_bytes(*again) != once) std::abort();
  return 0;
}
