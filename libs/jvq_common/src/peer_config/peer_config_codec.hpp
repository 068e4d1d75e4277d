#pragma once
// The TOML side of the per-peer record, kept out of the public header. Each function
// takes the source of user defaults, so that the record's fall-backs can be checked
// against a known set of defaults.
#include <toml++/toml.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "jvq_common/config/settings_file.hpp"
#include "jvq_common/peer_config/peer_config.hpp"

namespace jvq_common::peer_config_detail {

using UserDefault = std::function<std::string(std::string_view key)>;

struct Switch {
  std::string_view key;
  bool PeerConfig::*member;
};
// The fourteen on/off switches in field order: five after "custom_image_quality",
// six after "direct_failures", three after "keyboard_mode".
extern const std::array<Switch, 14> kSwitches;

PeerConfig default_peer_config(const UserDefault& user_default);
[[nodiscard]] Result<PeerConfig> deserialize_peer_config(const toml::table& table,
                                                         const UserDefault& user_default);
[[nodiscard]] Result<PeerConfig> parse_peer_config(std::string_view text,
                                                   const UserDefault& user_default);
// The file's content, values as they are in the record (the caller seals the secrets).
config::TomlDocument to_document(const PeerConfig& c);

}  // namespace jvq_common::peer_config_detail

namespace jvq_common {

[[nodiscard]] Result<PeerConfig> deserialize_peer_config(const toml::table& table);

}  // namespace jvq_common
