// What a remote peer hands the WebRTC layer before anything is authenticated: endpoint
// texts, the SDP inside them, and data-channel establishment messages. The first byte
// picks the reader; whatever reads must write and read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jvq_common/webrtc/dcep.hpp"
#include "jvq_common/webrtc/endpoint.hpp"
#include "jvq_common/webrtc/sdp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jvq_common::webrtc;
  if (size == 0) return 0;
  const std::uint8_t which = data[0] % 3;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (which == 0) {
    auto json = webrtc_endpoint_decode(text);
    if (json) (void)parse_session_description(*json);
    (void)parse_session_description(text);
  } else if (which == 1) {
    auto sdp = parse_sdp(text);
    if (sdp) {
      auto again = parse_sdp(write_sdp(*sdp));
      if (!again || *again != *sdp) std::abort();
      (void)read_data_section(*sdp);
    }
    (void)sdp_fingerprint(text);
  } else {
    auto m = parse_dcep({data + 1, size - 1});
    if (m) {
      auto bytes = encode_dcep(*m);
      if (!bytes) std::abort();
      auto again = parse_dcep(*bytes);
      if (!again || *again != *m) std::abort();
    }
  }
  return 0;
}
