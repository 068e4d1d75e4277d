// Fragments as a peer sends them on "bootstrap", before it is identified: each input is
// a run of messages, every one led by a length byte. Whatever the bytes, a frame never
// exceeds the cap, the frame in progress never does, and a refused fragment leaves
// nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "jvq_webrtc/framing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kCap = 300;
  std::vector<std::uint8_t> reassembly;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    std::span<const std::uint8_t> message(data + at + 1, n);
    at += 1 + n;
    auto step = jvq_webrtc::take_fragment(reassembly, message, kCap);
    if (!step) {
      if (!reassembly.empty()) std::abort();
      continue;
    }
    if (*step && (*step)->size() > kCap) std::abort();
    if (reassembly.size() > kCap) std::abort();
  }
  return 0;
}
