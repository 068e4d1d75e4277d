// STUN datagrams from anywhere: decoding, the address attributes, and re-encoding what
// decoded (which must decode to the same message).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "jvq_common/codec/stun.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jvq_common::stun;
  auto m = decode({data, size});
  if (!m) return 0;
  (void)mapped_address(*m);
  (void)error_code(*m);
  for (const auto& a : m->attributes) (void)decode_address(a.value, true, m->transaction_id);
  auto again = decode(m->encode());
  if (!again || *again != *m) std::abort();
  return 0;
}
