#pragma once
// The settings records. Plain values; the process-wide instances and their
// operations are in store.hpp, options.hpp, local_config.hpp and friends.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "jvq_common/base/secure_bytes.hpp"

namespace jvq_common::config {

// A key with its hash computed once, for looking it up in several maps.
struct HashedKey {
  std::string_view text;
  std::size_t hash;
  explicit HashedKey(std::string_view t) : text(t), hash(std::hash<std::string_view>{}(t)) {}
};

// Hash and equality for text-keyed maps that can be searched with a
// std::string_view or a HashedKey. (Not noexcept on purpose: the standard library
// then keeps each node's hash, so lookups never hash stored keys again.)
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  std::size_t operator()(const HashedKey& k) const noexcept { return k.hash; }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
  bool operator()(const HashedKey& a, std::string_view b) const noexcept { return a.text == b; }
  bool operator()(std::string_view a, const HashedKey& b) const noexcept { return a == b.text; }
};

// Option values by key (stored options, option tables, local options).
using OptionMap = std::unordered_map<std::string, std::string, TextHash, TextEqual>;

// Device key pair: Ed25519 secret key (64 bytes: seed then public key) and public key
// (32 bytes). Empty halves mean "no key pair".
struct KeyPair {
  SecretBytes secret_key;
  ByteVector public_key;
  bool operator==(const KeyPair&) const = default;
};

// Identity record, file "<app>.toml".
struct Config {
  std::string id;        // plain ID, memory only; the file holds enc_id
  std::string enc_id;    // ID in the stored-secret form
  std::string password;  // permanent-password storage (see passwords.hpp)
  std::string salt;
  KeyPair key_pair;
  bool key_confirmed = false;
  std::unordered_map<std::string, bool> keys_confirmed;
  bool operator==(const Config&) const = default;
};

// SOCKS/HTTP proxy setting; the password is plain in memory, sealed in the file.
struct Socks5Server {
  std::string proxy;
  std::string username;
  std::string password;
  bool operator==(const Socks5Server&) const = default;
};

// Server and options record, file "<app>2.toml".
struct Config2 {
  std::string rendezvous_server;
  std::int32_t nat_type = 0;
  std::int32_t serial = 0;
  std::string unlock_pin;       // plain in memory, sealed in the file
  std::string trusted_devices;  // sealed trusted-device list, held unchanged
  std::optional<Socks5Server> socks;
  OptionMap options;
  bool operator==(const Config2&) const = default;
};

// Local UI settings, file "<app>_local.toml".
struct LocalConfig {
  std::string remote_id;
  std::string kb_layout_type;
  std::array<std::int32_t, 4> size{};
  std::vector<std::string> fav;
  OptionMap options;
  OptionMap ui_options;
  bool operator==(const LocalConfig&) const = default;
};

// One trusted device (two-factor authentication); valid for 90 days from `time`.
struct TrustedDevice {
  ByteVector hwid;
  std::int64_t time = 0;  // milliseconds since the Unix epoch
  std::string id;
  std::string name;
  std::string platform;
  bool operator==(const TrustedDevice&) const = default;
};

}  // namespace jvq_common::config
