#pragma once
// Grant records of the device: grants/<id>.json in the automation home, one
// `Credential` per file, written once (complete before it takes its name) and removed
// by revocation.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "job_store/records.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_host {

using jvq_common::Result;

// <automation home>/grants, created (with missing parents) and set to 0700 on every call.
[[nodiscard]] Result<std::filesystem::path> grants_dir();

// "<grants dir>/<id>.json" for an ID in canonical lower-case hyphenated UUID text only;
// anything else fails with "invalid grant ID" (the UUID parser's error, when there is
// one, as the error's detail).
[[nodiscard]] Result<std::filesystem::path> grant_file_path(const std::filesystem::path& grants_dir,
                                                            std::string_view id);

// Checks and completes `info` (fresh ID; canonical allowed directories when a file scope
// is granted), draws its secret and writes the credential to a new 0600 file, synced
// with its directory: through a temporary file that takes the record's name only when
// whole, and only while no file holds that name.
[[nodiscard]] Result<job_store::Credential> create_grant(const std::filesystem::path& grants_dir,
                                                         job_store::GrantInfo info,
                                                         std::uint64_t now_ms);

// The `info` of every record (extension exactly "json") in directory order, expired ones
// included. A record that does not parse is left out and logged; one that cannot be
// read (a directory, say) fails the whole listing.
[[nodiscard]] Result<std::vector<job_store::GrantInfo>> list_grants(
    const std::filesystem::path& grants_dir);

[[nodiscard]] Result<void> remove_grant_file(const std::filesystem::path& grants_dir,
                                             std::string_view id);

// The credential of record `id`: "grant not found" when there is none (or the ID is not
// in canonical form).
[[nodiscard]] Result<job_store::Credential> load_grant(const std::filesystem::path& grants_dir,
                                                       std::string_view id);

// The scope a controller's automation method needs, if any.
std::optional<job_store::Scope> method_scope(std::string_view method);

// The grant a controller's method runs under, as this device's own store holds it: the
// record `id`, issued to `controller`, not expired at `now_ms` and holding what `method`
// needs. "grant not found" for no record (revoked, never approved) or another
// controller's, "grant expired", "grant does not allow this operation": the device's
// own answers to a signed request.
[[nodiscard]] Result<job_store::GrantInfo> stored_grant_for(const std::filesystem::path& grants_dir,
                                                            std::string_view id,
                                                            std::string_view controller,
                                                            std::string_view method,
                                                            std::uint64_t now_ms);

// A grant without its secret, for answers: keys id, name, account, controller, device,
// scopes, file_roots, expires_ms. Fails when a file root is not UTF-8.
[[nodiscard]] Result<nlohmann::json> grant_info_to_json(const job_store::GrantInfo& info);
[[nodiscard]] Result<nlohmann::json> grant_list_to_json(
    const std::vector<job_store::GrantInfo>& grants);
// Scope names in scope order.
nlohmann::json scopes_to_json(const job_store::ScopeSet& scopes);

}  // namespace automation_host
