// Feeds arbitrary bytes to the parsers that see outside input: the frame decoder
// (split at every position), proxy URLs and tunnel targets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jvq_common/transport/bytes_codec.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/tcp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace jvq_common;
  FrameCodec codec(1 << 20);
  ByteBuf in;
  std::size_t cut = size ? data[0] % (size + 1) : 0;
  in.append(data, cut);
  for (int pass = 0; pass < 2; ++pass) {
    for (;;) {
      auto r = codec.decode(in);
      if (!r || !*r) break;
    }
    in.append(data + cut, size - cut);
    cut = size;
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_proxy_url(text);
  (void)parse_tunnel_target(text);
  (void)parse_host_port(text);
  (void)split_socket_target(text);
  return 0;
}
