#pragma once
// The stored-secret form of the settings files: "00" + Base64(0x01, nonce, secretbox)
// under a key derived from the machine's identity. Secrets are never sealed under a
// key stored beside them: without the machine identity, sealing fails.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/secure_bytes.hpp"

namespace jvq_common::password_security {

inline constexpr std::size_t kSecretMaxChars = 128;

struct Opened {
  std::string text;
  bool decrypted = false;
  bool needs_store = false;
  bool operator==(const Opened&) const = default;
};

// "" for "", the value itself when it already has the sealed shape (logged), "" when
// it has more than `max_chars` characters, else the sealed form. Error: sealing failed
// (the caller must not store the value in the clear).
[[nodiscard]] Result<std::string> encrypt_secret_or_keep(std::string_view value,
                                                         std::size_t max_chars);
Opened decrypt_secret_or_keep(std::string_view stored);
// Keeps `stored` when it opens to `plain`, else seals `plain` (`max_chars` characters).
[[nodiscard]] Result<std::string> encrypt_secret_if_changed(
    std::string_view plain, std::string_view stored, std::size_t max_chars = kSecretMaxChars);
// Whether text looks sealed: "00" and a Base64 rest of at least 16 bytes.
bool has_sealed_shape(std::string_view text, std::string_view prefix = "00");

// Seals (version 1 layout) or opens (version 1, then the legacy zero-nonce form).
[[nodiscard]] Result<ByteVector> symmetric_crypt(const std::uint8_t* data, std::size_t size,
                                                 bool encrypt);
[[nodiscard]] inline Result<ByteVector> symmetric_crypt(std::string_view data, bool encrypt) {
  return symmetric_crypt(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), encrypt);
}
// The machine identity used as key material; an error when it cannot be read.
[[nodiscard]] Result<std::string> machine_secret_key();

}  // namespace jvq_common::password_security
