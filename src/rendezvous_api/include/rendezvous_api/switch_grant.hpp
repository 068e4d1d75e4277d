#pragma once
// Registering a switch grant with the self-hosted API server: the device proves the
// request is its own with its Ed25519 key and sends a verifier derived from the switch
// code, never the code itself.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace rendezvous_api {

namespace asio = boost::asio;

// Labels that separate these hashes and signatures from every other use of the same
// keys; the API server uses the same texts.
inline constexpr std::string_view kSwitchCodeVerifierLabel = "quillon-switch-code-verifier-v1";
inline constexpr std::string_view kSwitchGrantSigningLabel = "quillon-switch-grant-v1";

// Base64(SHA-256(label, 0, Base64(SHA-256(code)))).
std::string switch_code_verifier(std::string_view switch_code);
// label, 0, id, 0, verifier, 0, timestamp: the bytes the device signs.
std::string switch_grant_signed_message(std::string_view id, std::string_view verifier,
                                        std::string_view timestamp);

// The registration task; logs its failures and reports nothing.
asio::awaitable<void> register_switch_grant(std::string switch_code);

}  // namespace rendezvous_api
