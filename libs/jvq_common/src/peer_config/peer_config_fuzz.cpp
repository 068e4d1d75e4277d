// Any peer file text either fails cleanly or decodes to a record that, written out
// and read again, gives the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "jvq_common/peer_config/peer_default_config.hpp"
#include "peer_config/peer_config_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace detail = jvq_common::peer_config_detail;
  auto defaults = [](std::string_view key) {
    return jvq_common::apply_peer_default_rule(key, nullptr);
  };
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = detail::parse_peer_config(text, defaults);
  if (!record) return 0;
  auto written = jvq_common::config::to_toml(detail::to_document(*record));
  if (!written) std::abort();
  auto again = detail::parse_peer_config(*written, defaults);
  if (!again || !(*again == *record)) std::abort();
  return 0;
}
