// The identity record Config, its file "<app>.toml", and the device key pair.
#include <sodium.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "config/settings_toml.hpp"
#include "config/state.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/passwords.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/store.hpp"

namespace jvq_common::config {
namespace {

namespace ps = password_security;
using detail::kConfigTarget;
constexpr std::string_view kSuffix = "";
constexpr int kIdAttempts = 3;

void store_key_pair_in_config(KeyPair pair);

// Stores of a new key pair, off the caller's thread: one writer at a time, which ends
// when none is left to store and is joined by the next start, by wait_idle and at exit.
class Background {
 public:
  Background() = default;
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background() { wait_idle(); }

  void store(KeyPair pair) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(pair));
    if (running_) return;
    // A writer that saw the queue empty has let go of the lock for good.
    if (writer_.joinable()) writer_.join();
    running_ = true;
    writer_ = std::thread([this] { run(); });
  }
  void wait_idle() {
    std::unique_lock lk(mu_);
    idle_.wait(lk, [&] { return !running_; });
    if (writer_.joinable()) writer_.join();
  }

 private:
  void run() {
    std::unique_lock lk(mu_);
    while (!queue_.empty()) {
      KeyPair pair = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      store_key_pair_in_config(std::move(pair));
      lk.lock();
    }
    running_ = false;
    idle_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable idle_;
  std::deque<KeyPair> queue_;
  bool running_ = false;
  std::thread writer_;
};

Background& background() {
  static Background b;
  return b;
}

template <class Out>
std::optional<Out> byte_string(const toml::node& n) {
  const toml::array* a = n.as_array();
  if (a == nullptr) return std::nullopt;
  Out out;
  out.reserve(a->size());
  for (const toml::node& e : *a) {
    if (!e.is_integer()) return std::nullopt;
    std::int64_t v = e.as_integer()->get();
    if (v < 0 || v > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

KeyPair key_pair_field(const toml::table& t) {
  const toml::array* a = t.get_as<toml::array>("key_pair");
  if (a == nullptr || a->size() != 2) return {};
  auto sk = byte_string<SecretBytes>(*a->get(0));
  auto pk = byte_string<ByteVector>(*a->get(1));
  if (!sk || !pk) return {};
  return KeyPair{std::move(*sk), std::move(*pk)};
}

Config validate_config_on_load() {
  Config r = load_config();
  if (auto checked = check_permanent_password_storage(r); !checked)
    JVQ_ERROR(kConfigTarget, "Failed to validate or decrypt permanent password storage: {}",
              checked.error().message);
  ps::Opened id = ps::decrypt_secret_or_keep(r.enc_id);
  if (id.decrypted) {
    r.id = std::move(id.text);
    return r;
  }
  if (!r.id.empty() && r.enc_id.empty() && !ps::decrypt_secret_or_keep(r.id).decrypted) {
    (void)store_config(r);  // converts the plain id into enc_id
    return r;
  }
  JVQ_WARN(kConfigTarget, "ID is invalid, generating new one");
  for (int attempt = 0; attempt < kIdAttempts; ++attempt) {
    if (auto generated = generate_new_id()) {
      r.id = std::move(*generated);
      (void)store_config(r);
      return r;
    }
    JVQ_ERROR(kConfigTarget, "Failed to generate new id");
  }
  return r;
}

void store_key_pair_in_config(KeyPair pair) {
  auto& s = detail::config_state();
  std::unique_lock lk(s.mu);
  s.rec.key_pair = std::move(pair);
  (void)store_config(s.rec);
}

}  // namespace

namespace detail {

Lazy<Config>& config_state(bool initialise) {
  static auto* s = new Lazy<Config>;
  return initialise ? s->get([] {
    remove_stale_settings_temps("");
    Config r = validate_config_on_load();
    redact_secrets(r);
    return r;
  })
                    : *s;
}

KeyPairCache& key_pair_cache() {
  static auto* c = new KeyPairCache;
  return *c;
}

}  // namespace detail

Config load_config() {
  auto table = detail::load_settings_table(config_file_path(kSuffix));
  if (!table) return {};
  const toml::table& t = *table;
  Config r;
  r.id = detail::text_field(t, "id");
  r.enc_id = detail::text_field(t, "enc_id");
  r.password = detail::text_field(t, "password");
  r.salt = detail::text_field(t, "salt");
  r.key_pair = key_pair_field(t);
  r.key_confirmed = detail::bool_field(t, "key_confirmed");
  r.keys_confirmed =
      detail::map_field<std::unordered_map<std::string, bool>, bool>(t, "keys_confirmed");
  return r;
}

Result<void> store_config(const Config& record) {
  Config copy = record;
  if (auto checked = check_permanent_password_storage(copy); !checked) {
    JVQ_ERROR(kConfigTarget,
              "Clearing invalid permanent password storage before storing config: {}",
              checked.error().message);
    copy.password.clear();
    copy.salt.clear();
  } else if (!copy.password.empty() && !decode_password_hash_storage(copy.password)) {
    const Config disk = load_config();
    auto sealed = ps::encrypt_secret_if_changed(copy.password, disk.password);
    if (!sealed) return std::unexpected(detail::store_failure(kSuffix, SettingsError::Seal));
    copy.password = std::move(*sealed);
  }
  ps::Opened current = ps::decrypt_secret_or_keep(copy.enc_id);
  if (!current.decrypted || current.text != copy.id) {
    auto sealed = ps::encrypt_secret_or_keep(copy.id, ps::kSecretMaxChars);
    if (!sealed) return std::unexpected(detail::store_failure(kSuffix, SettingsError::Seal));
    copy.enc_id = std::move(*sealed);
  }
  copy.id.clear();

  TomlDocument doc;
  doc.values = {{"enc_id", copy.enc_id},
                {"password", copy.password},
                {"salt", copy.salt},
                {"key_pair", TomlArray{detail::byte_array(copy.key_pair.secret_key),
                                       detail::byte_array(copy.key_pair.public_key)}},
                {"key_confirmed", copy.key_confirmed}};
  TomlTable confirmed{"keys_confirmed", {}};
  for (const auto& [k, v] : copy.keys_confirmed) confirmed.entries.push_back({k, v});
  doc.tables.push_back(std::move(confirmed));
  return detail::store_settings_file(kSuffix, doc);
}

Config get_config() {
  auto& s = detail::config_state();
  std::shared_lock lk(s.mu);
  return s.rec;
}

Result<bool> set_config(const Config& record) {
  KeyPair pair;
  Result<void> stored;
  {
    auto& s = detail::config_state();
    std::unique_lock lk(s.mu);
    if (s.rec == record) return false;
    detail::redact_replaced_secrets(s.rec, record);
    s.rec = record;
    stored = store_config(s.rec);
    pair = s.rec.key_pair;
  }
  {
    auto& cache = detail::key_pair_cache();
    std::lock_guard lk(cache.mu);
    if (cache.pair && *cache.pair != pair) {
      cache.pair.reset();
      JVQ_INFO(kConfigTarget, "key pair cache invalidated");
    }
  }
  if (!stored) return std::unexpected(stored.error());
  return true;
}

bool get_key_confirmed() {
  auto& s = detail::config_state();
  std::shared_lock lk(s.mu);
  return s.rec.key_confirmed;
}

Result<void> set_key_confirmed(bool value) {
  auto& s = detail::config_state();
  std::unique_lock lk(s.mu);
  if (s.rec.key_confirmed == value) return {};
  s.rec.key_confirmed = value;
  if (!value) s.rec.keys_confirmed.clear();
  return store_config(s.rec);
}

KeyPair get_key_pair() {
  auto& cache = detail::key_pair_cache();
  std::lock_guard lk(cache.mu);
  if (cache.pair) return *cache.pair;
  Config c = load_config();
  if (!c.key_pair.secret_key.empty()) {
    detail::redact_key_pair(c.key_pair);
    cache.pair = c.key_pair;
    return *cache.pair;
  }
  JVQ_INFO(kConfigTarget, "Generated new keypair for id: {}", c.id);
  if (sodium_init() < 0) return {};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_ed25519_keypair(pk, sk);
  KeyPair pair{SecretBytes(sk, sk + sizeof sk), ByteVector(pk, pk + sizeof pk)};
  sodium_memzero(sk, sizeof sk);
  detail::redact_key_pair(pair);
  background().store(pair);
  cache.pair = std::move(pair);
  return *cache.pair;
}

void detail::wait_for_background_stores() { background().wait_idle(); }

// ---- device ID ----

std::string get_id() {
  {
    auto& s = detail::config_state();
    std::shared_lock lk(s.mu);
    if (!s.rec.id.empty()) return s.rec.id;
  }
  auto id = generate_new_id();
  if (!id) return {};
  (void)set_id(*id);
  return *id;
}

Result<void> set_id(std::string id) {
  auto& s = detail::config_state();
  std::unique_lock lk(s.mu);
  if (s.rec.id == id) return {};
  s.rec.id = std::move(id);
  return store_config(s.rec);
}

}  // namespace jvq_common::config
