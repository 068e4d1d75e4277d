/*
 * Seals secrets with libsodium's secretbox under a key taken from the machine identity, and opens
 * them again. encrypt_secret_or_keep and decrypt_secret_or_keep handle the stored text, "00"
 * followed by Base64, and pass the raw bytes through symmetric_crypt, which gets its key material
 * from machine_secret_key. Sealing needs the machine identity, while opening also tries the
 * device's stored public key. The identity is kept process-wide once it has been read, and the
 * first caller may wait through a series of retries.
 */
#include "jvq_common/config/password_security.hpp"

#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "config/state.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/platform.hpp"
#include "jvq_common/config/store.hpp"

namespace jvq_common::password_security {
namespace {

constexpr const char* kTarget = "jvq_common::password_security";
constexpr const char* kUidTarget = "jvq_common";
constexpr std::size_t kNonce = crypto_secretbox_NONCEBYTES;  // 24
constexpr std::size_t kMac = crypto_secretbox_MACBYTES;      // 16
constexpr std::uint8_t kVersion = 0x01;
constexpr unsigned kLoggedUidFailures = 30;

// Two locks with separate jobs: init_mu is held through the whole first series of retries, mu only
// for a moment around `cache`. Where both are needed, init_mu is taken first; the reverse order
// could deadlock.
struct MachineUid {
  std::mutex init_mu;
  std::atomic<bool> init_done{false};
  std::mutex mu;
  std::optional<std::string> cache;
  std::atomic<unsigned> failures_logged{0};
};

// Allocated once and not destroyed, so threads still running at exit can use it.
MachineUid& machine_uid_state() {
  static MachineUid* s = new MachineUid;
  return *s;
}

// The first identity read stays: a racing thread that read one later does not replace it, so the
// key does not change while the process runs.
void remember_uid(const std::string& uid) {
  auto& s = machine_uid_state();
  std::lock_guard lk(s.mu);
  if (!s.cache) s.cache = uid;
}

// Tries up to 16 times as root and 8 times otherwise, with 50 ms between attempts but none after
// the last, so failing throughout costs 750 or 350 ms. It returns nothing; success shows only in
// the cache.
void init_machine_uid_cache() {
  auto info = config::system_info();
  std::string user = info->effective_user_name().value_or("(unknown user)");
  while (!user.empty() && user.back() == '\0') user.pop_back();
  const int attempts = user == "root" ? 16 : 8;
  for (int k = 0; k < attempts; ++k) {
    auto uid = info->machine_uid();
    if (uid) {
      remember_uid(*uid);
      return;
    }
    JVQ_ERROR(kUidTarget, "Failed to get machine uid in macOS retry #{}: {}", k,
              uid.error().message);
    if (k + 1 < attempts) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// sodium_init answers 1 when the library is already set up, so only a negative result is a
// failure. The static runs it once, even with concurrent callers.
bool ensure_sodium() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// 32-byte key: the first 32 bytes of the material, zero-padded.
struct Key {
  unsigned char bytes[crypto_secretbox_KEYBYTES] = {};
  explicit Key(std::string_view material) {
    std::memcpy(bytes, material.data(), std::min(material.size(), sizeof bytes));
  }
  // sodium_memzero is not optimised away, as a plain memset just before the end of the object's
  // life could be. Copying is deleted so that no second Key comes about unnoticed.
  ~Key() { sodium_memzero(bytes, sizeof bytes); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
};

// The newer layout is one version byte, a 24-byte nonce, then the box, which is a 16-byte tag plus
// the text. So 47 bytes hold 6 bytes of text, and 41 is the smallest size. An older box may happen
// to begin with the version byte, so a failed first attempt falls through to the older layout; the
// tag rejects a wrong reading.
std::optional<ByteVector> open_with(const std::uint8_t* data, std::size_t size, const Key& key) {
  if (size >= 1 + kNonce + kMac && data[0] == kVersion) {
    ByteVector out(size - 1 - kNonce - kMac);
    if (crypto_secretbox_open_easy(out.data(), data + 1 + kNonce, size - 1 - kNonce, data + 1,
                                   key.bytes) == 0)
      return out;
  }
  if (size >= kMac) {
    // Older files: the whole value is one box under the all-zero nonce.
    static const unsigned char zero_nonce[kNonce] = {};
    ByteVector out(size - kMac);
    if (crypto_secretbox_open_easy(out.data(), data, size, zero_nonce, key.bytes) == 0) return out;
  }
  return std::nullopt;
}

// The stored public key, which older versions sealed under when the machine
// identity was unreadable. Only ever used to open.
std::optional<ByteVector> stored_public_key() {
  auto& cache = config::detail::key_pair_cache();
  std::lock_guard lk(cache.mu);
  if (!cache.pair) {
    config::Config c = config::load_config();
    // A pair without a secret key is not cached, so the next call loads the configuration again.
    if (!c.key_pair.secret_key.empty()) cache.pair = c.key_pair;
  }
  if (!cache.pair) return std::nullopt;
  return cache.pair->public_key;
}

}  // namespace

Result<std::string> machine_secret_key() {
  auto& s = machine_uid_state();
  // Double-checked start: the acquire load pairs with the release store, and the second check
  // under init_mu keeps waiting threads from repeating the retries. The flag is set even when they
  // all failed, so the slow series runs once.
  if (!s.init_done.load(std::memory_order_acquire)) {
    std::lock_guard lk(s.init_mu);
    if (!s.init_done.load(std::memory_order_relaxed)) {
      init_machine_uid_cache();
      s.init_done.store(true, std::memory_order_release);
    }
  }
  {
    std::lock_guard lk(s.mu);
    if (s.cache) return *s.cache;
  }
  // After a failed start each call makes one more attempt, so an identity that becomes readable
  // later is still picked up and cached.
  auto uid = config::system_info()->machine_uid();
  if (uid) {
    remember_uid(*uid);
    return *uid;
  }
  unsigned n = s.failures_logged.load();
  // A failed exchange reloads n, and a successful one leaves the old value in it. The caller that
  // moves the counter from 29 to 30 holds n == 29 and logs; the next sees 30 and stays silent.
  while (n < kLoggedUidFailures && !s.failures_logged.compare_exchange_weak(n, n + 1)) {}
  if (n < kLoggedUidFailures)
    JVQ_ERROR(kUidTarget, "Failed to get machine uid: {}", uid.error().message);
  return std::unexpected(uid.error());
}

Result<ByteVector> symmetric_crypt(const std::uint8_t* data, std::size_t size, bool encrypt) {
  if (!ensure_sodium()) return fail("cryptographic initialization failed");
  auto material = machine_secret_key();
  if (encrypt) {
    // Without the machine identity there is no key worth sealing under.
    if (!material) return fail("no machine key: " + material.error().message);
    Key key(*material);
    ByteVector out(1 + kNonce + kMac + size);
    out[0] = kVersion;
    // A fresh nonce for each call: equal texts seal to different bytes, and no nonce is
    // deliberately repeated under the key.
    randombytes_buf(out.data() + 1, kNonce);
    if (crypto_secretbox_easy(out.data() + 1 + kNonce, data, size, out.data() + 1, key.bytes) != 0)
      return fail("secretbox failed");
    return out;
  }
  if (material) {
    Key key(*material);
    if (auto out = open_with(data, size, key)) return std::move(*out);
  }
  auto pk = stored_public_key();
  // The public key is tried only if it differs from the material that just failed. Sizes are
  // compared first so that memcmp stays within both buffers.
  if (pk && (!material || material->size() != pk->size() ||
             std::memcmp(material->data(), pk->data(), pk->size()) != 0)) {
    Key key(std::string_view(reinterpret_cast<const char*>(pk->data()), pk->size()));
    if (auto out = open_with(data, size, key)) return std::move(*out);
  }
  return fail("cannot open secret");
}

// Judges form only and opens nothing: the prefix, valid Base64, and at least the 16 bytes of the
// smallest older box.
bool has_sealed_shape(std::string_view text, std::string_view prefix) {
  if (text.size() < 3 || !text.starts_with(prefix)) return false;
  auto b = base64::decode(text.substr(prefix.size()));
  return b && b->size() >= kMac;
}

Result<std::string> encrypt_secret_or_keep(std::string_view value, std::size_t max_chars) {
  if (value.empty()) return std::string();
  // Checked before the length, since sealed text is longer than its plain text and could exceed
  // max_chars.
  if (has_sealed_shape(value)) {
    JVQ_ERROR(kTarget, "Duplicate encryption!");
    return std::string(value);
  }
  // Text that is too long gives an empty result, not an error; the limit counts characters, not
  // bytes.
  if (utf8::count_chars(value) > max_chars) return std::string();
  auto sealed = symmetric_crypt(value, true);
  if (!sealed) return std::unexpected(sealed.error());
  return "00" + base64::encode(*sealed);
}

Opened decrypt_secret_or_keep(std::string_view stored) {
  if (stored.empty()) return {};
  if (stored.size() >= 3 && stored.starts_with("00")) {
    if (auto raw = base64::decode(stored.substr(2))) {
      if (auto plain = symmetric_crypt(raw->data(), raw->size(), false)) {
        std::string_view v(reinterpret_cast<const char*>(plain->data()), plain->size());
        Opened o{utf8::to_lossy(v), true, false};
        sodium_memzero(plain->data(), plain->size());
        return o;
      }
    }
  }
  // Text that did not open is returned as it is. It asks to be stored again only if it lacks the
  // sealed shape; a value sealed on another machine must not be sealed a second time.
  return Opened{std::string(stored), false, !has_sealed_shape(stored)};
}

// Sealing the same text again would give new bytes because of the nonce, so the stored form is
// kept while it opens to the same text. A stored plain text counts as changed and gets sealed.
Result<std::string> encrypt_secret_if_changed(std::string_view plain, std::string_view stored,
                                              std::size_t max_chars) {
  Opened o = decrypt_secret_or_keep(stored);
  if (o.decrypted && o.text == plain) return std::string(stored);
  return encrypt_secret_or_keep(plain, max_chars);
}

}  // namespace jvq_common::password_security

namespace jvq_common::config::detail {

void reset_secrets_for_tests() {
  using namespace password_security;
  auto& s = machine_uid_state();
  // Same lock order as machine_secret_key. Clearing init_done makes its next call run the retries
  // again.
  std::lock_guard init(s.init_mu);
  std::lock_guard lk(s.mu);
  s.cache.reset();
  s.init_done.store(false);
  s.failures_logged.store(0);
}

}  // namespace jvq_common::config::detail
