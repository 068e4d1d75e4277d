#include "automation_host/grants.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "automation_host/home.hpp"
#include "automation_host/json_util.hpp"
#include "host/grants_internal.hpp"
#include "host/host_fs.hpp"
#include "job_store/job_records.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/uuid.hpp"

namespace automation_host {
namespace stdfs = std::filesystem;
using job_store::Credential;
using job_store::GrantInfo;
using job_store::Scope;
using jvq_common::Error;
using jvq_common::fail;
using jvq_common::fs::UniqueFd;

namespace {

constexpr const char* kFieldsRequired =
    "account, controller, device, scopes and future expiry are required";
constexpr const char* kRootMissing = "allowed directory does not exist";
constexpr const char* kRootNotDir = "allowed file root is not a directory";

std::unexpected<Error> with_cause(std::string message, Error cause) {
  Error e(std::move(message));
  e.detail = std::move(cause);
  return std::unexpected(std::move(e));
}

bool has_file_scope(const job_store::ScopeSet& scopes) {
  return scopes.contains(Scope::FilesRead) || scopes.contains(Scope::FilesWrite);
}

// Confirms a canonical root: still a directory, reached without any symbolic link, so
// nothing swapped in since it was resolved can redirect it.
[[nodiscard]] Result<void> confirm_canonical_root(const stdfs::path& root) {
  auto fd = jvq_common::fs::open_without_symlinks(root, O_PATH);
  if (!fd) return with_cause(kRootMissing, fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(kRootNotDir);
  return {};
}

[[nodiscard]] Result<stdfs::path> resolve_root(const stdfs::path& root) {
  auto resolved = detail::canonical_path(root);
  if (!resolved) return with_cause(kRootMissing, resolved.error());
  stdfs::path canonical = std::move(*resolved);
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(kRootNotDir);
  return canonical;
}

[[nodiscard]] Result<void> check_request(const GrantInfo& info, std::uint64_t now_ms) {
  if (info.account.empty() || info.controller.empty() || info.device.empty() ||
      info.scopes.empty() || !(now_ms < info.expires_ms))
    return fail(kFieldsRequired);
  return {};
}

[[nodiscard]] Result<std::string> new_grant_id() {
  auto uuid = jvq_common::random_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  return uuid->to_string();
}

}  // namespace

Result<stdfs::path> grants_dir() {
  auto dir = automation_home_dir() / "grants";
  if (auto r = jvq_common::fs::ensure_private_dir(dir, 0700, true); !r)
    return std::unexpected(r.error());
  return dir;
}

Result<stdfs::path> grant_file_path(const stdfs::path& grants_dir, std::string_view id) {
  auto uuid = jvq_common::Uuid::parse(id);
  if (!uuid) return with_cause("invalid grant ID", uuid.error());
  if (uuid->to_string() != id) return fail("invalid grant ID");
  return grants_dir / (std::string(id) + ".json");
}

namespace {

// Every step of creation that does not touch the disk: the checks, the new ID, the
// allowed directories and the secret. Roots that the caller already resolved are only
// confirmed, not resolved again.
[[nodiscard]] Result<Credential> prepare_grant(GrantInfo info, std::uint64_t now_ms,
                                               bool roots_canonical) {
  if (auto r = check_request(info, now_ms); !r) return std::unexpected(r.error());
  auto id = new_grant_id();
  if (!id) return std::unexpected(id.error());
  info.id = std::move(*id);
  if (has_file_scope(info.scopes)) {
    if (info.file_roots.empty()) return fail("file access requires explicit allowed directories");
    for (auto& root : info.file_roots) {
      if (roots_canonical) {
        if (!root.is_absolute()) return fail(kRootMissing);
      } else {
        auto canonical = resolve_root(root);
        if (!canonical) return std::unexpected(canonical.error());
        root = std::move(*canonical);
      }
      if (auto r = confirm_canonical_root(root); !r) return std::unexpected(r.error());
    }
  }
  Credential credential;
  credential.info = std::move(info);
  if (auto r = jvq_common::random_bytes(credential.secret); !r) return std::unexpected(r.error());
  return credential;
}

}  // namespace

Result<Credential> create_grant(const stdfs::path& grants_dir, GrantInfo info,
                                std::uint64_t now_ms) {
  auto credential = prepare_grant(std::move(info), now_ms, false);
  if (!credential) return credential;
  if (auto r = detail::publish_grant(grants_dir, *credential); !r)
    return std::unexpected(r.error());
  return credential;
}

namespace detail {

Result<Credential> prepare_grant_from_canonical_roots(GrantInfo info, std::uint64_t now_ms) {
  return prepare_grant(std::move(info), now_ms, true);
}

// The file appears under its final name only complete and flushed: a listing, or the
// next process after a crash, sees the whole grant or none. The ID stays claimed
// exclusively, at the move into place.
Result<void> publish_grant(const stdfs::path& grants_dir, const Credential& credential) {
  auto path = grant_file_path(grants_dir, credential.info.id);
  if (!path) return std::unexpected(path.error());
  auto text = job_store::to_json(credential);
  if (!text) return std::unexpected(text.error());
  auto r = write_record_file(*path, *text, false);
  sodium_memzero(text->data(), text->size());
  return r;
}

bool grant_exists(const stdfs::path& grants_dir, std::string_view id) {
  auto path = grant_file_path(grants_dir, id);
  struct stat st {};
  return path && ::lstat(path->c_str(), &st) == 0;
}

}  // namespace detail

Result<std::vector<GrantInfo>> list_grants(const stdfs::path& grants_dir) {
  std::vector<GrantInfo> out;
  auto r = detail::for_each_entry(
      grants_dir, false, [&](int dir_fd, const std::string& name) -> Result<void> {
        if (!job_store::is_record_file_name(name)) return {};
        auto text = detail::read_record_at(dir_fd, name, grants_dir / name);
        if (!text) return std::unexpected(text.error());
        auto credential = job_store::parse_credential(*text);
        sodium_memzero(text->data(), text->size());
        if (!credential) {
          detail::log_skipped_record(grants_dir / name, credential.error());
          return {};
        }
        out.push_back(std::move(credential->info));
        return {};
      });
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<void> remove_grant_file(const stdfs::path& grants_dir, std::string_view id) {
  auto path = grant_file_path(grants_dir, id);
  if (!path) return std::unexpected(path.error());
  if (::unlink(path->c_str()) != 0) return detail::os_error("remove", *path, errno);
  return {};
}

Result<Credential> load_grant(const stdfs::path& grants_dir, std::string_view id) {
  auto path = grant_file_path(grants_dir, id);
  if (!path) return fail("grant not found");
  auto text = detail::read_record(*path);
  if (!text) return fail("grant not found");
  auto credential = job_store::parse_credential(*text);
  sodium_memzero(text->data(), text->size());
  return credential;
}

std::optional<job_store::Scope> method_scope(std::string_view method) {
  using job_store::Scope;
  if (method.starts_with("exec.") || method.starts_with("jobs.") || method.starts_with("terminal."))
    return Scope::Exec;
  if (method == "files.mkdir" || method.starts_with("files.upload")) return Scope::FilesWrite;
  if (method.starts_with("files.")) return Scope::FilesRead;
  if (method.starts_with("screenshot")) return Scope::Screenshot;
  if (method.starts_with("input.")) return Scope::Input;
  return std::nullopt;
}

namespace {

[[nodiscard]] Result<GrantInfo> grant_for_method(Result<Credential> credential,
                                                 std::string_view controller,
                                                 std::string_view method, std::uint64_t now_ms) {
  if (!credential) return std::unexpected(credential.error());
  GrantInfo& info = credential->info;
  if (info.controller != controller) return fail("grant not found");
  if (info.expires_ms <= now_ms) return fail("grant expired");
  if (auto scope = method_scope(method); scope && !info.scopes.contains(*scope))
    return fail("grant does not allow this operation");
  return std::move(info);
}

}  // namespace

Result<GrantInfo> stored_grant_for(const stdfs::path& grants_dir, std::string_view id,
                                   std::string_view controller, std::string_view method,
                                   std::uint64_t now_ms) {
  return grant_for_method(load_grant(grants_dir, id), controller, method, now_ms);
}

Result<GrantInfo> stored_grant_for(GrantCache& cache, const stdfs::path& grants_dir,
                                   std::string_view id, std::string_view controller,
                                   std::string_view method, std::uint64_t now_ms) {
  return grant_for_method(cache.load(grants_dir, id), controller, method, now_ms);
}

Result<Credential> GrantCache::load(const stdfs::path& grants_dir, std::string_view id) {
  auto path = grant_file_path(grants_dir, id);
  if (!path) return fail("grant not found");
  struct stat st {};
  std::lock_guard lock(mu_);
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    kept_.erase(*path);
    return fail("grant not found");
  }
  auto ns = [](const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  const Stamp stamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
  if (auto it = kept_.find(*path); it != kept_.end()) {
    if (it->second.stamp == stamp) return it->second.credential;
    kept_.erase(it);
  }
  auto credential = load_grant(grants_dir, id);
  ++records_read_;
  if (!credential) return credential;
  // Read after the look at its metadata: a record replaced in between is read as it is
  // now and looked at again next time, since the stamp kept is the older one's.
  if (kept_.size() >= kMaxKept) kept_.clear();
  kept_.emplace(std::move(*path), Kept{stamp, *credential});
  return credential;
}

std::uint64_t GrantCache::records_read() const {
  std::lock_guard lock(mu_);
  return records_read_;
}

nlohmann::json scopes_to_json(const job_store::ScopeSet& scopes) {
  auto out = nlohmann::json::array();
  for (auto s : scopes) out.push_back(std::string(job_store::scope_name(s)));
  return out;
}

Result<nlohmann::json> grant_info_to_json(const GrantInfo& info) {
  auto roots = nlohmann::json::array();
  for (const auto& root : info.file_roots) {
    auto text = detail::path_json(root);
    if (!text) return fail("path contains invalid UTF-8 characters");
    roots.push_back(std::move(*text));
  }
  return nlohmann::json{{"id", info.id},
                        {"name", info.name},
                        {"account", info.account},
                        {"controller", info.controller},
                        {"device", info.device},
                        {"scopes", scopes_to_json(info.scopes)},
                        {"file_roots", std::move(roots)},
                        {"expires_ms", info.expires_ms}};
}

Result<nlohmann::json> grant_list_to_json(const std::vector<GrantInfo>& grants) {
  auto out = nlohmann::json::array();
  for (const auto& g : grants) {
    auto j = grant_info_to_json(g);
    if (!j) return std::unexpected(j.error());
    out.push_back(std::move(*j));
  }
  return out;
}

}  // namespace automation_host
