#pragma once
// Grant records of the device: grants/<id>.json in the automation home, one
// `Credential` per file, written once (complete before it takes its name) and removed
// by revocation.
#include <nlohmann/json_fwd.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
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

// Credentials of grant records, each kept from its record's first read while the record
// stands unchanged (the same file, length, modification and change times): a lookup
// looks at the record's metadata instead of reading and parsing it, and a revoked grant
// (its record removed) or a record put in its place is seen at the next lookup. What the
// caller checks (controller, expiry, scope) it checks from the credential each time.
// Thread-safe.
class GrantCache {
 public:
  // Records kept at once; one more forgets them all.
  static constexpr std::size_t kMaxKept = 256;

  // As `load_grant`.
  [[nodiscard]] Result<job_store::Credential> load(const std::filesystem::path& grants_dir,
                                                   std::string_view id);
  // Records read and parsed so far.
  std::uint64_t records_read() const;

 private:
  struct Stamp {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t mtime_ns;
    std::int64_t ctime_ns;
    bool operator==(const Stamp&) const = default;
  };
  struct Kept {
    Stamp stamp;
    job_store::Credential credential;
  };
  mutable std::mutex mu_;
  std::map<std::filesystem::path, Kept> kept_;  // by record path
  std::uint64_t records_read_ = 0;
};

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
// The same, with the record taken through `cache`.
[[nodiscard]] Result<job_store::GrantInfo> stored_grant_for(
    GrantCache& cache, const std::filesystem::path& grants_dir, std::string_view id,
    std::string_view controller, std::string_view method, std::uint64_t now_ms);

// A grant without its secret, for answers: keys id, name, account, controller, device,
// scopes, file_roots, expires_ms. Fails when a file root is not UTF-8.
[[nodiscard]] Result<nlohmann::json> grant_info_to_json(const job_store::GrantInfo& info);
[[nodiscard]] Result<nlohmann::json> grant_list_to_json(
    const std::vector<job_store::GrantInfo>& grants);
// Scope names in scope order.
nlohmann::json scopes_to_json(const job_store::ScopeSet& scopes);

}  // namespace automation_host
