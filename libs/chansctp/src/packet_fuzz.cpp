// Feeds arbitrary datagrams to the packet parser. The checksum is patched in first so
// that the fuzzer reaches the chunk and parameter parsers; a parsed packet must
// serialise, parse back and display without trouble.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> raw(data, data + size);
  if (raw.size() >= 12) {
    raw[8] = raw[9] = raw[10] = raw[11] = 0;
    std::uint32_t c = chansctp::crc32c(raw);
    raw[8] = c & 0xFF;
    raw[9] = (c >> 8) & 0xFF;
    raw[10] = (c >> 16) & 0xFF;
    raw[11] = c >> 24;
  }
  auto p = chansctp::Packet::unmarshal(chansctp::Bytes(std::move(raw)));
  if (!p) return 0;
  (void)p->check();
  (void)p->display();
  for (const auto& c : p->chunks) (void)c.debug();
  auto out = p->marshal();
  if (out) {
    auto again = chansctp::Packet::unmarshal(chansctp::Bytes(std::move(*out)));
    if (!again) __builtin_trap();
  }
  return 0;
}
