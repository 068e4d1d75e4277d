/*
 * Keeps pairing records, one file for each, and carries them from request to grant. Approval
 * stores a credential in the pairing and then publishes the grant; the controller fetches the
 * credential, and only then is the pairing deleted. Whether a pairing is still pending is not
 * stored but worked out from the pairing and the grants directory together. The order of writes
 * and deletions therefore decides what a crash leaves behind. Buffers with record text are wiped
 * after use, as they may hold a secret.
 */
#include "automation_host/pairings.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "automation_host/grants.hpp"
#include "automation_host/home.hpp"
#include "automation_host/json_util.hpp"
#include "automation_host/local_automation.hpp"
#include "host/grants_internal.hpp"
#include "host/host_fs.hpp"
#include "job_store/job_records.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/config/device_id.hpp"

namespace automation_host {
namespace stdfs = std::filesystem;
using detail::json;
using job_store::Credential;
using job_store::Pairing;
using job_store::Scope;
using jvq_common::fail;

namespace {

stdfs::path pairings_dir() { return automation_home_dir() / "pairings"; }

// The text is wiped before the result is looked at, so a record that fails to parse is wiped as
// well.
[[nodiscard]] Result<Pairing> read_pairing(const stdfs::path& path) {
  auto text = detail::read_record(path);
  if (!text) return std::unexpected(text.error());
  auto p = load_pairing(*text);
  sodium_memzero(text->data(), text->size());
  return p;
}

// Once the name is gone the removal counts as done. The flush only guards against the file coming
// back after a crash, so its result is not passed on.
[[nodiscard]] Result<void> remove_durably(const stdfs::path& path) {
  if (::unlink(path.c_str()) != 0) return detail::os_error("remove", path, errno);
  (void)jvq_common::fs::fsync_dir(path.parent_path());
  return {};
}

// Deletes the pairing records that hold the credential of grant `grant_id`; records that
// do not parse hold none that anyone could use.
[[nodiscard]] Result<void> remove_pairings_holding(const std::string& grant_id) {
  const auto dir = pairings_dir();
  struct stat st {};
  // Without a pairings directory no credential is held, which is success.
  if (::stat(dir.c_str(), &st) != 0) return {};
  bool removed = false;
  auto r =
      detail::for_each_entry(dir, false, [&](int dir_fd, const std::string& name) -> Result<void> {
        if (!job_store::is_record_file_name(name)) return {};
        auto text = detail::read_record_at(dir_fd, name, dir / name);
        // A record that cannot be read might hold the credential, so the walk fails and the
        // revocation stops before it removes the grant.
        if (!text) return std::unexpected(text.error());
        auto pairing = load_pairing(*text);
        sodium_memzero(text->data(), text->size());
        if (!pairing || !pairing->credential || pairing->credential->info.id != grant_id) return {};
        // Removed relative to the open directory, so the file deleted is in the directory that was
        // listed, even if its path has changed meanwhile.
        if (::unlinkat(dir_fd, name.c_str(), 0) != 0)
          return detail::os_error("remove", dir / name, errno);
        removed = true;
        return {};
      });
  if (!r) return r;
  // One flush after the walk covers all removals.
  if (removed) (void)jvq_common::fs::fsync_dir(dir);
  return {};
}

// A missing, negative or non-integer value gives the default, 0 gives one hour, and anything above
// the maximum is cut to it. The limit is applied before the multiplication, so a huge request
// cannot overflow.
std::uint64_t granted_duration_ms(const json& request) {
  auto hours = detail::unsigned_member(request, "duration_hours");
  if (!hours) return kDefaultGrantHours * kHourMs;
  if (*hours == 0) return kHourMs;
  return std::min<std::uint64_t>(*hours, kMaxGrantHours) * kHourMs;
}

// One entry that is not a string empties the whole list, so a grant is not made for only part of
// what was asked.
std::vector<stdfs::path> requested_roots(const json& request) {
  std::vector<stdfs::path> out;
  auto value = detail::member_or_null(request, "file_roots");
  if (!value.is_array()) return out;
  for (const auto& v : value) {
    if (!v.is_string()) return {};
    out.emplace_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

// The ID becomes a file name, so only the canonical text is accepted; a path such as "../x"
// already fails to parse.
Result<stdfs::path> pairing_file_path(std::string_view id) {
  auto uuid = jvq_common::Uuid::parse(id);
  if (!uuid) return std::unexpected(uuid.error());
  if (uuid->to_string() != id) return fail("invalid pairing ID");
  return pairings_dir() / (std::string(id) + ".json");
}

Result<Pairing> load_pairing(std::string_view bytes) { return job_store::parse_pairing(bytes); }

// Listing also cleans up: expired records are deleted on the way. A record that does not parse is
// logged and left where it is, while one that cannot be read fails the call.
Result<std::vector<Pairing>> list_pairings(std::uint64_t now_ms) {
  const auto dir = pairings_dir();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::vector<Pairing>{};
  std::vector<Pairing> out;
  auto r =
      detail::for_each_entry(dir, false, [&](int dir_fd, const std::string& name) -> Result<void> {
        if (!job_store::is_record_file_name(name)) return {};
        const auto path = dir / name;
        auto text = detail::read_record_at(dir_fd, name, path);
        if (!text) return std::unexpected(text.error());
        auto pairing = load_pairing(*text);
        sodium_memzero(text->data(), text->size());
        if (!pairing) {
          detail::log_skipped_record(path, pairing.error());
          return {};
        }
        // A record that expires exactly now is already expired, as in `take_pairing_credential`.
        if (pairing->expires_ms > now_ms) {
          out.push_back(std::move(*pairing));
          return {};
        }
        // No flush follows: an expired record that came back after a crash would be deleted by the
        // next listing.
        if (::unlinkat(dir_fd, name.c_str(), 0) != 0)
          return detail::os_error("remove", path, errno);
        return {};
      });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<std::vector<Pairing>> list_pairings() { return list_pairings(job_store::unix_time_ms()); }

// Writes the record as given and checks nothing. `approve_pairing_request` uses it both to store
// the credential and to put the earlier record back.
Result<void> approve_pairing(const stdfs::path& record_path, const Pairing& pairing) {
  auto text = job_store::to_json(pairing);
  if (!text) return std::unexpected(text.error());
  auto r = write_file_durably(record_path, *text);
  sodium_memzero(text->data(), text->size());
  return r;
}

Result<job_store::ScopeSet> json_value_to_scope_set(const nlohmann::json& value) {
  return job_store::scope_set_from_json(value);
}

// Takes the list by value so that the strings can be moved out.
nlohmann::json pending_pairings_to_json(std::vector<Pairing> pairings) {
  auto out = json::array();
  for (auto& p : pairings) {
    // Looks only at whether a credential is held, not at whether its grant exists, which is what
    // `awaiting_approval` checks.
    if (p.credential) continue;
    out.push_back({{"id", std::move(p.id)},
                   {"name", std::move(p.name)},
                   {"account", std::move(p.account)},
                   {"controller", std::move(p.controller)},
                   {"scopes", scopes_to_json(p.scopes)},
                   {"expires_ms", p.expires_ms}});
  }
  return out;
}

// Checks everything the caller sent before the first write, so a refused request leaves the
// pairing as it was.
Result<void> approve_pairing_request(const nlohmann::json& request) {
  const std::string* id = detail::string_member(request, "id");
  if (!id) return fail("pairing ID is required");
  auto path = pairing_file_path(*id);
  if (!path) return std::unexpected(path.error());
  auto record = read_pairing(*path);
  if (!record) return std::unexpected(record.error());
  auto grants = grants_dir();
  if (!grants) return std::unexpected(grants.error());
  if (job_store::unix_time_ms() >= record->expires_ms ||
      !detail::awaiting_approval(*record, *grants))
    return fail("pairing expired or already approved");

  auto scopes = json_value_to_scope_set(detail::member_or_null(request, "scopes"));
  if (!scopes) return std::unexpected(scopes.error());
  // `std::includes` needs both ranges in the same sorted order. Approval may narrow the request
  // but not widen it: of files-read and exec asked for, files-read alone passes, while files-write
  // is refused.
  if (scopes->empty() ||
      !std::includes(record->scopes.begin(), record->scopes.end(), scopes->begin(), scopes->end()))
    return fail("invalid approved scopes");

  auto roots = requested_roots(request);
  // Without a file scope the roots have no use, so they are dropped and cannot fail the checks
  // below.
  if (!scopes->contains(Scope::FilesRead) && !scopes->contains(Scope::FilesWrite)) roots.clear();
  // The home is resolved too, as the comparison is meaningful only between two paths free of
  // links.
  auto home = detail::canonical_path(automation_home_dir());
  if (!home) return std::unexpected(home.error());
  // The roots are resolved once, here; the grant stores exactly the paths checked.
  std::vector<stdfs::path> canonical_roots;
  for (const auto& root : roots) {
    auto canonical = detail::canonical_path(root);
    if (!canonical) return std::unexpected(canonical.error());
    // Tested both ways: a root inside the home and a root above it would both open the stored
    // records to the controller.
    if (jvq_common::fs::path_within(*canonical, *home) ||
        jvq_common::fs::path_within(*home, *canonical))
      return fail("choose a directory that does not contain Quillon's private automation data");
    canonical_roots.push_back(std::move(*canonical));
  }

  const std::uint64_t duration = granted_duration_ms(request);
  job_store::GrantInfo info;
  info.name = record->name;
  info.account = record->account;
  info.controller = record->controller;
  info.device = jvq_common::config::get_id();
  // Said apart from the grant checks: the caller gave everything, the device lacks its ID.
  if (info.device.empty()) return fail("this device has no ID yet");
  info.scopes = std::move(*scopes);
  info.file_roots = std::move(canonical_roots);
  // The time runs from the approval, not from when the pairing was asked for.
  info.expires_ms = job_store::unix_time_ms() + duration;
  auto credential =
      detail::prepare_grant_from_canonical_roots(std::move(info), job_store::unix_time_ms());
  if (!credential) return std::unexpected(credential.error());

  // The pairing holds the credential before the grant exists: a crash in between leaves
  // no grant (the pairing counts as pending again and its next approval replaces the
  // credential), never a grant whose secret nobody can obtain.
  Pairing pending = *record;
  record->credential = *credential;
  if (auto r = approve_pairing(*path, *record); !r) return r;
  if (auto r = detail::publish_grant(*grants, *credential); !r) {
    (void)approve_pairing(*path, pending);
    return r;
  }
  return {};
}

// Deletes the file without reading it, so a damaged pairing can be rejected too. A pairing that
// does not exist is an error.
Result<void> reject_pairing_request(const nlohmann::json& request) {
  const std::string* id = detail::string_member(request, "id");
  if (!id) return fail("pairing ID is required");
  auto path = pairing_file_path(*id);
  if (!path) return std::unexpected(path.error());
  return remove_durably(*path);
}

Result<void> revoke_grant_request(AutomationHost& host, const nlohmann::json& request) {
  const std::string* id = detail::string_member(request, "id");
  if (!id) return fail("grant ID is required");
  // Running sessions are stopped before the steps that can fail, so they end even if a file cannot
  // be removed afterwards.
  stop_all_terminals(host.terminals(), *id);
  stop_desktop_control(host.desktop(), host.main_queue(), *id);
  auto grants = grants_dir();
  if (!grants) return std::unexpected(grants.error());
  // Only the check matters here; it refuses a malformed ID before any pairing is searched or
  // deleted.
  if (auto path = grant_file_path(*grants, *id); !path) return std::unexpected(path.error());
  // The credential of a revoked grant must not be handed out afterwards, nor its
  // pairing come back as pending; so the pairing goes first.
  if (auto r = remove_pairings_holding(*id); !r) return r;
  return remove_grant_file(*grants, *id);
}

// `hand_over` may run more than once for one pairing: if it succeeds but the removal fails, the
// call returns an error and the record can be taken again.
Result<Credential> take_pairing_credential(
    std::string_view pairing_id, std::string_view controller, std::uint64_t now_ms,
    const std::function<Result<void>(const Credential&)>& hand_over) {
  auto path = pairing_file_path(pairing_id);
  if (!path) return std::unexpected(path.error());
  auto record = read_pairing(*path);
  if (!record) return std::unexpected(record.error());
  // Another controller is told that the pairing does not exist, not that it belongs to someone
  // else.
  if (record->controller != controller) return fail("pairing not found");
  if (now_ms >= record->expires_ms) {
    (void)remove_durably(*path);
    return fail("pairing expired");
  }
  auto grants = grants_dir();
  if (!grants) return std::unexpected(grants.error());
  // Past this point the record is sure to hold a credential, which the dereferences below rely on.
  if (detail::awaiting_approval(*record, *grants)) return fail("pairing is not approved");
  // The record goes only once the controller has the credential: until then it stays
  // retrievable, and a failed or interrupted hand-over can be repeated.
  if (auto r = hand_over(*record->credential); !r) return std::unexpected(r.error());
  if (auto r = remove_durably(*path); !r) return std::unexpected(r.error());
  return std::move(*record->credential);
}

namespace detail {

// A credential alone does not make a pairing approved, since it is written before its grant. The
// test for a missing credential must come first, because the second half dereferences it.
bool awaiting_approval(const Pairing& pairing, const stdfs::path& grants_dir) {
  return !pairing.credential || !grant_exists(grants_dir, pairing.credential->info.id);
}

}  // namespace detail

}  // namespace automation_host
