#pragma once
// The controller's own automation state under the automation home: one directory per
// profile (named by the key of the profile) holding one credential file per device
// (named by the key of the device ID), the device's pending pairing beside it, and the
// profile's local job store.
//
//   <home>/controllers/<key of profile>/<key of device ID>.json     the credential
//   <home>/controllers/<key of profile>/<key of device ID>.pending  the pairing ID awaited
//   <home>/controllers/<key of profile>/jobs/                       local transfer jobs
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "job_store/records.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_client {

using jvq_common::Result;

inline constexpr const char* kAutomationProfileEnv = "QUILLON_AUTOMATION_PROFILE";

// QUILLON_AUTOMATION_PROFILE when set and UTF-8 (an empty value included), else "default".
std::string automation_profile();

// The automation home; "automation home is unavailable" when there is neither
// QUILLON_AUTOMATION_HOME nor a settings directory, rather than writing secrets below the
// working directory.
[[nodiscard]] Result<std::filesystem::path> automation_home();

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes);
// The SHA-256 of the text's bytes as 64 lower-case hex digits.
std::string text_key(std::string_view text);

// <home>/controllers/<key of the profile>/<key of `device_id`>.json; touches no file.
[[nodiscard]] Result<std::filesystem::path> credential_path(std::string_view device_id);
// The credential path with the extension "pending".
[[nodiscard]] Result<std::filesystem::path> pending_pairing_path(std::string_view device_id);
// (The profile's job store is automation_host::transfer_store_dir of local_jobs.hpp.)

// Replaces the device's credential file as a whole, through a synced temporary file
// beside it that a failed write removes; the controller directory is set to 0700.
[[nodiscard]] Result<void> store_credential(std::string_view device_id,
                                            const job_store::Credential& credential);

// The device's credential: none when the file's status cannot be read; its read or
// parse error (line and column) otherwise.
[[nodiscard]] Result<std::optional<job_store::Credential>> load_credential(
    std::string_view device_id);

// Writes `bytes` durably to `path`, which must have a parent directory ("missing
// controller directory"); the directory is created and set to 0700.
[[nodiscard]] Result<void> write_controller_file(const std::filesystem::path& path,
                                                 std::string_view bytes);

}  // namespace automation_client
