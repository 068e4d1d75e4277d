#pragma once
// Signatures from outside: the Ed25519 combined form (64-byte signature, then the message).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rendezvous_api::detail {

// The message of a signed form, or nothing when the key is not 32 bytes, the data is
// shorter than a signature or the signature does not verify.
std::optional<std::vector<std::uint8_t>> open_signed(std::span<const std::uint8_t> signed_data,
                                                     std::span<const std::uint8_t> public_key);

}  // namespace rendezvous_api::detail
