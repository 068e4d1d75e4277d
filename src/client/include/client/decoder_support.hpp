#pragma once
// What the client tells a device about the video it can decode, sent in the login
// request so the device encodes accordingly.
#include <cstdint>
#include <span>
#include <string_view>

#include "jvq_common/msg/peer_message.hpp"

namespace client {

// Preferences from the peer's stored options ("codec-preference", "i444"; none for an
// empty ID), abilities less the excluded decoder kinds (0 VP8, 1 VP9, 2 AV1, 4 the
// system's H.265; VQK_NO_VTDEC also clears H.265) and H.264 when OpenH264 works.
jvq_common::msg::DecodingAbilities decoder_support_for_peer(std::string_view peer_id,
                                                            std::span<const std::uint8_t> excluded);

}  // namespace client
