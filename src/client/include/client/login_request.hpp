#pragma once
// The client's first message on a secured session: the login request, built from the
// session's login state, the peer's stored settings, this device's identity and a few
// options.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/login_config.hpp"
#include "jvq_common/codec/peer_message.hpp"

namespace client {

// The caller holds `config` for reading. `text1`/`text2` go into a terminal login only;
// `caller_bytes` are sent as they are (none: the field stays absent).
jvq_common::PeerMessage build_login_request(const LoginConfig& config, std::string text1,
                                            std::string text2,
                                            std::vector<std::uint8_t> caller_bytes);

// Each word of `name` (split at Unicode white space) with its first character in full
// upper case, joined by single spaces.
std::string capitalize_words(std::string_view name);

}  // namespace client
