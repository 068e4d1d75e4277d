#pragma once
// The process-wide records and caches of the configuration store. Each is created on
// first use and never destroyed (a background store may still run at exit).
//
// Lock order: CONFIG, then GLOBAL_CONFIG2, then TRUSTED_DEVICES_CACHE;
// GLOBAL_CONFIG2 (or LocalConfig), then SERVER_LATENCIES; CONFIG, then KEY_PAIR_CACHE.
// The option tables take no lock on reads (see options.cpp).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config::detail {

// The log target of every settings file.
inline constexpr const char* kConfigTarget = "jvq_common::config";

// A record loaded by `init` at its first use.
// Each part on its own cache line: readers of `ready` and `rec` should not miss
// because other readers just took the lock.
template <class Record>
struct Lazy {
  alignas(64) std::shared_mutex mu;  // guards `rec`, `read_stamp` and `read_settled`
  alignas(64) Record rec{};
  alignas(64) std::atomic<bool> ready{false};
  std::mutex init_mu;
  // The record's file as it was read (none: missing), and whether a later change of it is
  // sure to show in its stamp (reload_changed_settings); `written` when this process has
  // stored the file since.
  std::optional<fs::FileStamp> read_stamp;
  bool read_settled = false;
  std::atomic<bool> written{false};

  // Before the file is read for the record: what it is then.
  void note_read(const std::filesystem::path& path) {
    read_stamp = fs::file_stamp(path);
    read_settled = !read_stamp || fs::stamp_settled(*read_stamp, std::chrono::system_clock::now());
    written = false;
  }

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
    read_stamp.reset();
    read_settled = false;
    ready.store(false, std::memory_order_release);
  }
};

// Reads the record again with `replace` (given the record, under its write lock) when its
// file may hold something else than what was read from it: this process wrote it since,
// its stamp changed, or the stamp it had could not tell a later change. False when the
// record is not loaded yet or its file is unchanged.
template <class Record, class Replace>
bool reload_if_changed(Lazy<Record>& s, const std::filesystem::path& path, Replace replace) {
  std::unique_lock lk(s.mu);
  if (!s.ready.load(std::memory_order_acquire)) return false;
  if (!s.written.load() && s.read_settled && fs::file_stamp(path) == s.read_stamp) return false;
  s.note_read(path);
  replace(s.rec);
  return true;
}

// CONFIG, GLOBAL_CONFIG2 and the LocalConfig record; loaded unless `initialise` is false.
Lazy<Config>& config_state(bool initialise = true);
Lazy<Config2>& config2_state(bool initialise = true);
Lazy<LocalConfig>& local_state(bool initialise = true);

// Read again when their files changed (reload_changed_settings); false when unchanged or
// not loaded yet.
bool reload_config2_if_changed();
bool reload_local_config_if_changed();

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
