#pragma once
// The process-wide records and caches of the configuration store. Each is created on
// first use and never destroyed (a background store may still run at exit).
//
// Lock order: CONFIG, then GLOBAL_CONFIG2, then TRUSTED_DEVICES_CACHE;
// GLOBAL_CONFIG2 (or LocalConfig), then SERVER_LATENCIES; CONFIG, then KEY_PAIR_CACHE.
// The option tables take no lock on reads (see options.cpp).
#include <atomic>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "jvq_common/config/records.hpp"

namespace jvq_common::config::detail {

// The log target of every settings file.
inline constexpr const char* kConfigTarget = "jvq_common::config";

// A record loaded by `init` at its first use.
// Each part on its own cache line: readers of `ready` and `rec` should not miss
// because other readers just took the lock.
template <class Record>
struct Lazy {
  alignas(64) std::shared_mutex mu;  // guards `rec`
  alignas(64) Record rec{};
  alignas(64) std::atomic<bool> ready{false};
  std::mutex init_mu;

  template <class Init>
  Lazy& get(Init&& init) {
    if (!ready.load(std::memory_order_acquire)) {
      std::lock_guard lk(init_mu);
      if (!ready.load(std::memory_order_relaxed)) {
        Record r = init();
        std::unique_lock w(mu);
        rec = std::move(r);
        ready.store(true, std::memory_order_release);
      }
    }
    return *this;
  }
  void reset() {
    std::lock_guard lk(init_mu);
    std::unique_lock w(mu);
    rec = Record{};
    ready.store(false, std::memory_order_release);
  }
};

// CONFIG, GLOBAL_CONFIG2 and the LocalConfig record; loaded unless `initialise` is false.
Lazy<Config>& config_state(bool initialise = true);
Lazy<Config2>& config2_state(bool initialise = true);
Lazy<LocalConfig>& local_state(bool initialise = true);

struct KeyPairCache {
  std::mutex mu;
  std::optional<KeyPair> pair;
};
KeyPairCache& key_pair_cache();

struct TrustedDevicesCache {
  std::shared_mutex mu;
  std::vector<TrustedDevice> list;
  bool loaded = false;
};
TrustedDevicesCache& trusted_devices_cache();
// Forgets the decoded list, so the next load reads Config2 again. The caller holds
// the Config2 write lock.
void invalidate_trusted_devices_cache();

// Registers the secrets a record holds (device ID, password storage, private key,
// proxy password, unlock PIN) with the process logger, which never writes them.
void redact_secrets(const Config& record);
void redact_secrets(const Config2& record);
void redact_key_pair(const KeyPair& pair);
// A record that replaces `old`: secrets it no longer holds are forgotten (and wiped from
// the list), the new ones registered.
void redact_replaced_secrets(const Config& old, const Config& now);
void redact_replaced_secrets(const Config2& old, const Config2& now);

// Blocks until no background key-pair store is running.
void wait_for_background_stores();
void reset_options_for_tests();
void reset_secrets_for_tests();
void reset_passwords_for_tests();
void reset_rendezvous_for_tests();

}  // namespace jvq_common::config::detail
