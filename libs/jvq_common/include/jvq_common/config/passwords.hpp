#pragma once
// Permanent password (held in Config.password with Config.salt), preset password,
// salt, one-time password and the connection-manager hiding rule.
//
// Storage forms of Config.password: "" (none); "01"+Base64(sealed "00"+Base64(H))
// with H = SHA-256(password || salt) (hash storage, the only form written); "00"+...
// (sealed password, older files); anything else (plain, older files).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config {

inline constexpr std::string_view kSaltAlphabet = "23456789abcdefghijkmnpqrstuvwxyz";
inline constexpr std::size_t kSaltLength = 32;

std::array<std::uint8_t, 32> hash_password(std::string_view password, std::string_view salt);
// Opens "01"+Base64 text; (text unchanged, false) when it does not.
std::pair<std::string, bool> decrypt_hash_storage_text(std::string_view text);
std::optional<std::array<std::uint8_t, 32>> decode_password_hash_storage(std::string_view storage);
// Validates (and, for a sealed password that opens, unseals) record.password.
[[nodiscard]] Result<void> check_permanent_password_storage(Config& record);
bool is_permanent_password_storage_usable(std::string_view storage, bool salt_not_empty);

// (storage, salt) copies from CONFIG.
std::pair<std::string, std::string> get_permanent_password_storage();
bool has_permanent_password();
std::pair<std::string, std::string> get_preset_password_and_salt();
bool has_preset_permanent_password();
bool uses_preset_permanent_password();
bool is_change_permanent_password_disabled();
// false: refused (changing is disabled, or the hash could not be sealed). An error:
// accepted in memory but not written.
[[nodiscard]] Result<bool> set_permanent_password(std::string_view password);
std::string get_salt();
[[nodiscard]] Result<void> set_salt(std::string_view salt);

// Random text of `length` characters from `alphabet` (cryptographic generator).
std::string random_text(std::string_view alphabet, std::size_t length);
std::string generate_temporary_password();
std::string get_temporary_password();
void update_temporary_password();
bool allow_hide_cm();

}  // namespace jvq_common::config
