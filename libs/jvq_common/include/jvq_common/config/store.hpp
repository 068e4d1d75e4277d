#pragma once
// The process-wide identity record `CONFIG` and server/options record
// `GLOBAL_CONFIG2`: load, store, whole-record copy and replace, key confirmation,
// device key pair. Each record is loaded at its first use and never re-read; every
// change is written while the record's write lock is held.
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

}  // namespace jvq_common::config
