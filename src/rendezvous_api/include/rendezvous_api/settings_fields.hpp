#pragma once
// The TOML keys of the two main settings records, in field order. Reading matches
// each key of a file exactly against these names; any other key (a later version's,
// or one that differs only in letter case) is skipped.
#include <array>
#include <string_view>

namespace rendezvous_api {

inline constexpr std::array<std::string_view, 7> kConfigFields{
    "id", "enc_id", "password", "salt", "key_pair", "key_confirmed", "keys_confirmed"};
inline constexpr std::array<std::string_view, 7> kConfig2Fields{
    "rendezvous_server", "nat_type", "serial", "unlock_pin", "trusted_devices", "socks", "options"};

}  // namespace rendezvous_api
