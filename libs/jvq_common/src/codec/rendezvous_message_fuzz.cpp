// Any input either fails to parse or survives encode, parse, encode unchanged; the
// debug text of whatever parses can be built.
#include <cstdlib>

#include "jvq_common/codec/rendezvous_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto m = jvq_common::rendezvous_message_parse(std::span(data, size));
  if (!m) return 0;
  auto once = jvq_common::rendezvous_message_to_bytes(*m);
  auto again = jvq_common::rendezvous_message_parse(once);
  // Bytes, not values, are compared: a NaN double never equals itself.
  if (!again) std::abort();
  if (jvq_common::rendezvous_message_to_bytes(*again) != once) std::abort();
  if (jvq_common::fmt_rendezvous_message(*m).empty()) std::abort();
  if (jvq_common::fmt_rendezvous_message(*m, true).empty()) std::abort();
  return 0;
}
