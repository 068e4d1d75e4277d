#pragma once
// The automation home, the one directory that holds all automation data of a user,
// and the small settings files the host keeps in it:
//
//   enabled               "true"; automation is on while this is a regular file
//   job-retention.json    days finished jobs are kept, one JSON integer 0 to 365
//   client-roots.json     allowed directories of local transfers, a JSON array of paths
//   pairings/ grants/     pairing requests and grant records
//   jobs/                 the host's own job store
//   controllers/<hex>/    per controller profile, its transfer job store under jobs/
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "job_store/transfer_store.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_host {

using jvq_common::Result;

inline constexpr std::uint64_t kDayMs = 86'400'000;
inline constexpr std::uint32_t kDefaultRetentionDays = 7;
inline constexpr std::uint32_t kMaxRetentionDays = 365;
inline constexpr const char* kAutomationHomeEnv = "QUILLON_AUTOMATION_HOME";

// QUILLON_AUTOMATION_HOME when set (unchanged, even empty), else "automation" in the
// settings directory.
std::filesystem::path automation_home_dir();
// The settings directory joined with `name`; empty when there is no settings directory.
std::filesystem::path config_dir_path(std::string_view name);

// Whether the `enabled` entry of the home is a regular file (links followed).
bool automation_enabled();
// Writes the four bytes "true" to `path`.
[[nodiscard]] Result<void> enable_automation_marker(const std::filesystem::path& path);

// Writes `days` in decimal to `path`.
[[nodiscard]] Result<void> write_job_retention_file(const std::filesystem::path& path,
                                                    std::uint32_t days);
// The retention period of the home: 7 when job-retention.json is no regular file;
// otherwise the file must hold one non-negative JSON integer below 366.
[[nodiscard]] Result<std::uint32_t> load_job_retention_days();
// What a transfer store lets go of at `now_ms`: transfers nobody resumed within the
// retention period, and partial files as old that no record names; nothing when the
// retention is 0 (manual) or cannot be read.
job_store::TransferExpiry transfer_expiry(std::uint64_t now_ms);

// Writes client-roots.json as a compact JSON array of the paths.
[[nodiscard]] Result<void> write_client_roots(const std::vector<std::filesystem::path>& paths);

// Replaces `path` through a fresh "<stem>.<uuid>.tmp" beside it: created exclusively
// with mode 0600, synced, renamed over the target; the directory is created and set
// to 0700 first. The target is never seen half-written; a failed write removes its
// temporary file.
[[nodiscard]] Result<void> write_file_durably(const std::filesystem::path& path,
                                              std::string_view bytes);

}  // namespace automation_host
