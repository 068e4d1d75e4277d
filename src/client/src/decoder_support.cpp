#include "client/decoder_support.hpp"

#include <cstdlib>
#include <string>

#include "capture/openh264.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/peer_config/peer_config.hpp"

namespace client {

namespace msg = jvq_common::msg;

namespace {

msg::CodecPreference preference_of(std::string_view text) {
  const struct {
    std::string_view name;
    msg::CodecPreference value;
  } table[] = {
      {"vp9", msg::CodecPreference::VP9},   {"h264", msg::CodecPreference::H264},
      {"h265", msg::CodecPreference::H265}, {"vp8", msg::CodecPreference::VP8},
      {"av1", msg::CodecPreference::AV1},
  };
  for (const auto& t : table)
    if (t.name == text) return t.value;
  return msg::CodecPreference::AUTO;
}

}  // namespace

msg::DecodingAbilities decoder_support_for_peer(std::string_view peer_id,
                                                std::span<const std::uint8_t> excluded) {
  msg::DecodingAbilities d;
  if (!peer_id.empty()) {
    const auto config = jvq_common::load_peer_config(peer_id);
    auto option = [&](const char* name) {
      auto it = config.options.find(name);
      return it == config.options.end() ? std::string() : it->second;
    };
    d.prefer = preference_of(option("codec-preference"));
    d.i444 = option("i444") == "Y" ? 1 : 0;
  }
  d.vp9 = d.h265 = d.vp8 = d.av1 = 1;
  for (auto kind : excluded) {
    switch (kind) {
      case 0:
        d.vp8 = 0;
        break;
      case 1:
        d.vp9 = 0;
        break;
      case 2:
        d.av1 = 0;
        break;
      case 4:
        d.h265 = 0;
        break;
      default:
        break;
    }
  }
  if (const char* v = std::getenv("VQK_NO_VTDEC"); v != nullptr && jvq_common::utf8::is_valid(v))
    d.h265 = 0;
  const bool h264 = capture::probe_openh264_decoder();
  d.h264 = h264 ? 1 : 0;
  d.openh264 = h264;
  msg::FlagSet chroma;
  chroma.flag_2 = true;
  chroma.flag_3 = true;
  d.flag_set = chroma;
  return d;
}

}  // namespace client
