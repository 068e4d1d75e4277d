#pragma once
// The process-wide identity record `CONFIG` and server/options record
// `GLOBAL_CONFIG2`: load, store, whole-record copy and replace, key confirmation,
// device key pair. Each record is loaded at its first use; every change is written while
// the record's write lock is held. The identity record is never read again; the options
// records are when a long-lived reader asks (reload_changed_settings).
//
// Setters return an error when the change could not be written to the file; the
// change stays in memory either way (and the failure is logged).
#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config {

// ---- Config ("<app>.toml") ----
// Reads the file (defaults when missing or unusable); never fails.
Config load_config();
// Writes a prepared copy: secrets sealed, `id` kept only as `enc_id`.
[[nodiscard]] Result<void> store_config(const Config& record);
Config get_config();
// true: replaced and stored; false: equal to the current record, nothing written.
[[nodiscard]] Result<bool> set_config(const Config& record);
bool get_key_confirmed();
[[nodiscard]] Result<void> set_key_confirmed(bool value);

// The device key pair, created (and stored in the background) on first need.
KeyPair get_key_pair();

// ---- Config2 ("<app>2.toml") ----
Config2 load_config2();
[[nodiscard]] Result<void> store_config2(const Config2& record);
Config2 get_config2();
// true: replaced and stored; false: equal to the current record, nothing written.
[[nodiscard]] Result<bool> set_config2(const Config2& record);

// ---- Changes of other processes ----
// Reads the options records (Config2's "<app>2.toml" and the local "<app>_local.toml")
// again when their files changed since this process read them (their stamps differ, or
// this process wrote them since, or they had changed within a second of the read), so a
// value never outlives a change of its file past the next call. An unchanged file costs
// one status call and is not read. A record not loaded yet is left to its first use.
// Whether any was read again.
bool reload_changed_settings();

}  // namespace jvq_common::config
