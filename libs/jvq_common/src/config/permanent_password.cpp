// Permanent password storage, preset password, salt and one-time password.
#include <sodium.h>

#include <cstring>

#include "config/state.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/passwords.hpp"
#include "jvq_common/config/store.hpp"
#include "jvq_common/config/trusted_devices.hpp"

namespace jvq_common::config {
namespace {

namespace ps = password_security;
constexpr const char* kStorageTarget = "jvq_common::config::permanent_password";
constexpr const char* kInvalidStorage = "Invalid permanent password encrypted hash storage";

void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// "00" + Base64 of exactly 32 bytes: a bare password hash.
std::optional<ByteVector> hash_text(std::string_view text) {
  if (text.size() < 2 || !text.starts_with("00")) return std::nullopt;
  auto raw = jvq_common::base64::decode(text.substr(2));
  if (!raw || raw->size() != 32) return std::nullopt;
  return raw;
}

struct TemporaryPassword {
  std::shared_mutex mu;
  std::optional<std::string> value;
};

TemporaryPassword& temporary_password() {
  static auto* t = new TemporaryPassword;
  return *t;
}

}  // namespace

std::array<std::uint8_t, 32> hash_password(std::string_view password, std::string_view salt) {
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(password.data()),
                            password.size());
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
  crypto_hash_sha256_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

std::pair<std::string, bool> decrypt_hash_storage_text(std::string_view text) {
  if (text.size() >= 3 && text.starts_with("01")) {
    if (auto raw = jvq_common::base64::decode(text.substr(2))) {
      if (auto plain = ps::symmetric_crypt(raw->data(), raw->size(), false)) {
        std::string out = utf8::to_lossy(
            std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
        sodium_memzero(plain->data(), plain->size());
        return {std::move(out), true};
      }
    }
  }
  return {std::string(text), false};
}

std::optional<std::array<std::uint8_t, 32>> decode_password_hash_storage(std::string_view storage) {
  if (!storage.starts_with("01")) return std::nullopt;
  auto [inner, opened] = decrypt_hash_storage_text(storage);
  if (!opened) return std::nullopt;
  auto raw = hash_text(inner);
  wipe(inner);
  if (!raw) return std::nullopt;
  std::array<std::uint8_t, 32> out{};
  std::memcpy(out.data(), raw->data(), 32);
  return out;
}

Result<void> check_permanent_password_storage(Config& record) {
  const std::string& pw = record.password;
  if (pw.size() <= 1) return {};
  if (pw.starts_with("00")) {
    ps::Opened o = ps::decrypt_secret_or_keep(pw);
    if (o.decrypted) {
      record.password = std::move(o.text);
      return {};
    }
    if (o.needs_store) return {};
    return fail(kInvalidStorage);
  }
  auto [inner, opened] = decrypt_hash_storage_text(pw);
  if (!opened) {
    // Sealed hash storage this machine cannot open is no password: sealing it as one
    // would make its text the password.
    if (ps::has_sealed_shape(pw, "01")) return fail(kInvalidStorage);
    return {};
  }
  const bool is_hash = hash_text(inner).has_value();
  wipe(inner);
  if (record.salt.empty()) return fail("Permanent password hash storage requires a non-empty salt");
  if (!is_hash) return fail(kInvalidStorage);
  return {};
}

bool is_permanent_password_storage_usable(std::string_view storage, bool salt_not_empty) {
  if (storage.empty()) return false;
  if (decode_password_hash_storage(storage)) return salt_not_empty;
  if (storage.size() >= 2 && storage.starts_with("01")) {
    auto [inner, opened] = decrypt_hash_storage_text(storage);
    wipe(inner);
    if (opened) {
      JVQ_ERROR(kStorageTarget,
                "Permanent password storage looks current but cannot be decoded as a hash");
      return false;
    }
    if (ps::has_sealed_shape(storage, "01")) {
      JVQ_ERROR(kStorageTarget,
                "Permanent password storage looks encrypted but cannot be decrypted");
      return false;
    }
    return true;
  }
  if (storage.starts_with("00")) {
    ps::Opened o = ps::decrypt_secret_or_keep(storage);
    wipe(o.text);
    if (!o.decrypted && !o.needs_store) {
      JVQ_ERROR(kStorageTarget,
                "Permanent password storage looks encrypted but cannot be decrypted");
      return false;
    }
  }
  return true;
}

std::pair<std::string, std::string> get_permanent_password_storage() {
  auto& s = detail::config_state();
  std::shared_lock lk(s.mu);
  return {s.rec.password, s.rec.salt};
}

bool has_permanent_password() {
  auto [storage, salt] = get_permanent_password_storage();
  if (!storage.empty()) return is_permanent_password_storage_usable(storage, !salt.empty());
  return has_preset_permanent_password();
}

std::pair<std::string, std::string> get_preset_password_and_salt() {
  const OptionMap preset = option_table(OptionTable::PresetSettings);
  auto value = [&](std::string_view k) {
    auto it = preset.find(k);
    return it == preset.end() ? std::string() : it->second;
  };
  return {value("password"), value("salt")};
}

bool has_preset_permanent_password() {
  auto [password, salt] = get_preset_password_and_salt();
  if (password.empty()) return false;
  return salt.empty() || hash_text(password).has_value();
}

bool uses_preset_permanent_password() {
  return get_permanent_password_storage().first.empty() && has_preset_permanent_password();
}

bool is_change_permanent_password_disabled() {
  return option_table_value(OptionTable::BuiltinSettings, "disable-change-permanent-password") ==
         "Y";
}

Result<bool> set_permanent_password(std::string_view password) {
  if (is_change_permanent_password_disabled()) return false;
  auto [preset, preset_salt] = get_preset_password_and_salt();
  if (!preset.empty() && !password.empty()) {
    bool matches = false;
    if (preset_salt.empty()) {
      matches = preset == password;
    } else if (auto h = hash_text(preset)) {
      auto mine = hash_password(password, preset_salt);
      matches = sodium_memcmp(mine.data(), h->data(), 32) == 0;
      sodium_memzero(mine.data(), mine.size());
    }
    if (matches) {
      auto& s = detail::config_state();
      std::shared_lock lk(s.mu);
      if (s.rec.password.empty()) return true;  // the preset stays in force
    }
  }

  auto& s = detail::config_state();
  std::unique_lock lk(s.mu);
  std::string storage;
  if (!password.empty()) {
    log::add_redaction(std::string(password));
    if (s.rec.salt.empty()) s.rec.salt = random_text(kSaltAlphabet, kSaltLength);
    auto h = hash_password(password, s.rec.salt);
    std::string inner = "00" + jvq_common::base64::encode(h);
    sodium_memzero(h.data(), h.size());
    auto sealed = ps::symmetric_crypt(inner, true);
    wipe(inner);
    if (!sealed) {
      JVQ_ERROR(detail::kConfigTarget,
                "Failed to compute permanent password storage; refusing update");
      return false;
    }
    storage = "01" + jvq_common::base64::encode(*sealed);
  }
  if (storage == s.rec.password) return true;
  log::replace_redaction(s.rec.password, storage);
  s.rec.password = std::move(storage);
  auto stored = store_config(s.rec);
  auto cleared = store_trusted_devices({});
  if (!stored) return std::unexpected(stored.error());
  if (!cleared) return std::unexpected(cleared.error());
  return true;
}

std::string get_salt() {
  auto& s = detail::config_state();
  {
    std::shared_lock lk(s.mu);
    if (!s.rec.salt.empty()) return s.rec.salt;
  }
  (void)set_salt(random_text(kSaltAlphabet, kSaltLength));
  // Another thread may have set a salt first; answer the one in force.
  std::shared_lock lk(s.mu);
  return s.rec.salt;
}

Result<void> set_salt(std::string_view salt) {
  auto& s = detail::config_state();
  std::unique_lock lk(s.mu);
  if (s.rec.salt == salt) return {};
  const std::string& pw = s.rec.password;
  bool protected_storage =
      decode_password_hash_storage(pw).has_value() || (pw.size() >= 2 && pw.starts_with("01"));
  if (!protected_storage && pw.starts_with("00")) {
    ps::Opened o = ps::decrypt_secret_or_keep(pw);
    wipe(o.text);
    protected_storage = !o.decrypted && !o.needs_store;
  }
  if (protected_storage && !s.rec.salt.empty()) {
    JVQ_ERROR(detail::kConfigTarget, "Refusing to set salt because permanent password is hashed");
    return fail("Refusing to set salt because permanent password is hashed");
  }
  if (protected_storage)
    JVQ_WARN(detail::kConfigTarget,
             "Salt is empty but permanent password is hashed and salt is empty");
  s.rec.salt = std::string(salt);
  return store_config(s.rec);
}

std::string random_text(std::string_view alphabet, std::size_t length) {
  if (sodium_init() < 0 || alphabet.empty()) return {};
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::uint64_t r = 0;
    randombytes_buf(&r, sizeof r);
    out.push_back(alphabet[r % alphabet.size()]);
  }
  return out;
}

std::string generate_temporary_password() {
  const std::int64_t length = get(keys::kTemporaryPasswordLength);
  const std::size_t n = length == 8 ? 8 : length == 10 ? 10 : 6;
  const bool numeric = get(keys::kAllowNumericOneTimePassword);
  return random_text(numeric ? std::string_view("0123456789") : kSaltAlphabet, n);
}

std::string get_temporary_password() {
  auto& t = temporary_password();
  {
    std::shared_lock lk(t.mu);
    if (t.value) return *t.value;
  }
  std::string fresh = generate_temporary_password();
  std::unique_lock lk(t.mu);
  if (!t.value) {
    log::add_redaction(fresh);
    t.value = std::move(fresh);
  }
  return *t.value;
}

void update_temporary_password() {
  std::string fresh = generate_temporary_password();
  auto& t = temporary_password();
  std::unique_lock lk(t.mu);
  // A replaced one-time password is worthless; dropping it keeps the list short.
  if (t.value) log::remove_redaction(*t.value);
  log::add_redaction(fresh);
  t.value = std::move(fresh);
}

bool allow_hide_cm() {
  return get(keys::kApproveMode) == "password" &&
         get(keys::kVerificationMethod) == "use-permanent-password" && get(keys::kAllowHideCm);
}

namespace detail {

void reset_passwords_for_tests() {
  auto& t = temporary_password();
  std::unique_lock lk(t.mu);
  t.value.reset();
}

}  // namespace detail

}  // namespace jvq_common::config
