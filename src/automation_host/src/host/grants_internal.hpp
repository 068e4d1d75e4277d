#pragma once
// What the approval needs of grant creation beyond the public entry: the credential
// made first and written later (so that the pairing can hold it before the grant
// exists), from allowed directories the caller has already resolved and checked.
#include <filesystem>
#include <string_view>
#include <vector>

#include "automation_host/grants.hpp"

namespace automation_host::detail {

// The checks, the new ID and secret of `create_grant`, without writing anything.
// `info.file_roots` must hold canonical absolute paths; each is only confirmed to be a
// directory reachable without any symbolic link.
[[nodiscard]] Result<job_store::Credential> prepare_grant_from_canonical_roots(
    job_store::GrantInfo info, std::uint64_t now_ms);

// Writes the grant file of `credential`; fails when a file of its ID exists.
[[nodiscard]] Result<void> publish_grant(const std::filesystem::path& grants_dir,
                                         const job_store::Credential& credential);

// Whether the grant file of `id` exists (false for an ID that names none).
bool grant_exists(const std::filesystem::path& grants_dir, std::string_view id);

// Whether a pairing still waits for its grant: it holds no credential, or the grant of
// its credential was never written (an approval that did not finish).
bool awaiting_approval(const job_store::Pairing& pairing, const std::filesystem::path& grants_dir);

}  // namespace automation_host::detail
