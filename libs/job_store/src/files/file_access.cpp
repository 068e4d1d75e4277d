// Path authorisation and the local file tools. The checks run on the canonical path;
// the access that follows goes through the root handle, so a change in the file system
// between the two can make the access fail but cannot lead it outside the root.
#include "job_store/file_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/paths.hpp"
#include "jvq_common/base/utf8.hpp"

namespace job_store {
namespace {

namespace stdfs = std::filesystem;
namespace jfs = jvq_common::fs;
using jvq_common::fail;

// Ceiling for one listing page. A larger limit is lowered to it without an error, so a caller
// asking for 5000 still has to follow next_offset.
constexpr std::uint64_t kMaxPage = 1000;

}  // namespace

namespace files_detail {

std::unexpected<jvq_common::Error> os_error(int err) {
  jvq_common::Error e(jvq_common::ErrorKind::Io, std::strerror(err));
  e.detail = err;
  return std::unexpected(std::move(e));
}

std::uint64_t now_ms() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // The count is signed: cast as it is, a clock set before 1970 would become a huge number, and
  // grants would look expired.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::optional<std::vector<std::string>> absolute_components(const stdfs::path& path) {
  const std::string& s = path.native();
  if (s.empty() || s.front() != '/') return std::nullopt;
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string name = s.substr(i, j - i);
    // For the last name j is s.size(), so i ends one past it and the loop stops.
    i = j + 1;
    // "/a//./b/" gives {"a", "b"}. "/" gives an empty list, which is a valid answer and not the
    // same as nullopt.
    if (name.empty() || name == ".") continue;
    // Refused rather than folded away: after a symbolic link, ".." means the parent of the link's
    // target, which the text alone cannot tell.
    if (name == "..") return std::nullopt;
    names.push_back(std::move(name));
  }
  return names;
}

// With from == to the result is an empty path, which callers have to handle: resolve_target_path
// puts "/" before it, authorize_file_path replaces it with ".".
stdfs::path join_components(const std::vector<std::string>& names, std::size_t from,
                            std::size_t to) {
  stdfs::path p;
  for (std::size_t i = from; i < to; ++i) p /= names[i];
  return p;
}

std::optional<CoveringRoot> deepest_covering_root(std::span<const stdfs::path> roots,
                                                  const std::vector<std::string>& names) {
  std::optional<CoveringRoot> best;
  for (const auto& root : roots) {
    // A root with ".." or a relative one names no canonical place and covers nothing.
    auto rn = absolute_components(root);
    // The length check also protects the comparison below, which reads rn->size() elements of
    // names without a bound of its own.
    if (!rn || rn->size() > names.size()) continue;
    // Whole names are compared, so the root /data covers /data/x but not /database/x.
    if (!std::equal(rn->begin(), rn->end(), names.begin())) continue;
    // Of two roots of equal depth the first stays. The pointer refers to an element of the
    // caller's span and is valid only as long as that is.
    if (!best || rn->size() > best->components) best = CoveringRoot{&root, rn->size()};
  }
  return best;
}

HandlePlace handle_place(int fd, std::span<const stdfs::path> roots) {
  std::string link(4096, '\0');
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(proc.c_str(), link.data(), link.size());
  // readlink cuts a long name without saying so; a result that fills the buffer may be incomplete
  // and counts as unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return HandlePlace::Unknown;
  link.resize(static_cast<std::size_t>(n));
  // Descriptors without a path, such as pipes, have a name that does not begin with a slash and
  // end up as Unknown too.
  auto names = absolute_components(link);
  if (!names) return HandlePlace::Unknown;
  return deepest_covering_root(roots, *names) ? HandlePlace::Beneath : HandlePlace::Outside;
}

}  // namespace files_detail

using namespace files_detail;

Result<void> require_grant_scope(const GrantInfo& grant, Scope scope) {
  return require_grant_scope(grant, scope, now_ms());
}

Result<void> require_grant_scope(const GrantInfo& grant, Scope scope, std::uint64_t now) {
  // The expiry is exclusive: with expires_ms 1000 the grant holds at 999 and no longer at 1000. An
  // expired grant and a missing scope give the same message.
  if (now < grant.expires_ms && grant.scopes.contains(scope)) return {};
  return fail("file operation is not authorized");
}

// Takes names off the end until the rest exists, lets realpath resolve that part, then puts the
// names back. With /r/link pointing to /r/real, /r/link/new/a.txt sets aside a.txt and new,
// resolves /r/link and returns /r/real/new/a.txt. This gives a path that is yet to be created a
// canonical form to check.
Result<stdfs::path> resolve_target_path(const stdfs::path& path) {
  auto names = absolute_components(path);
  if (!names) return fail("path must be absolute without parent traversal");
  std::vector<std::string> missing;
  for (;;) {
    stdfs::path current = "/" / join_components(*names, 0, names->size());
    struct ::stat st {};
    // stat follows links, so a dangling link counts as missing and keeps its own name in the
    // result.
    if (::stat(current.c_str(), &st) == 0) {
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(current.c_str(), nullptr),
                                                       &std::free);
      if (!real) return os_error(errno);
      stdfs::path out = real.get();
      // The names were collected from the last to the first, hence the reverse walk.
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
      return out;
    }
    // The components never hold "." or "..", so the last one is an ordinary name
    // unless nothing is left but the root.
    if (names->empty()) return fail("invalid file path");
    missing.push_back(std::move(names->back()));
    names->pop_back();
  }
}

// The order matters: the link-free form has to be known before names and roots are compared,
// otherwise a link inside a root could hide where the path really leads. Only then is the root
// opened, and the result carries that descriptor for the access that follows.
Result<AuthorizedPath> authorize_file_path(std::span<const stdfs::path> roots,
                                           const stdfs::path& path) {
  if (!absolute_components(path))
    return fail("file path must be absolute and must not contain parent traversal");
  auto resolved = resolve_target_path(path);
  if (!resolved) return std::unexpected(resolved.error());
  auto names = absolute_components(*resolved);
  if (!names) return fail("file path must be absolute and must not contain parent traversal");
  // Runs over each component of the canonical path, so neither a link to an internal file nor a
  // path below an internal name gets through.
  for (const auto& name : *names) {
    if (jvq_common::utf8::to_lossy(name).starts_with(kInternalUploadPrefix))
      return fail("internal transfer files are not accessible through file tools");
  }
  auto best = deepest_covering_root(roots, *names);
  if (!best) return fail(std::string(kOutsideRoots));
  // No symbolic link on the root's own path: it was compared as written.
  auto fd = jfs::open_without_symlinks(*best->root, O_RDONLY | O_DIRECTORY);
  if (!fd) return std::unexpected(fd.error());
  // What is left after the root: for the root /data and the path /data/a/b this is a/b. The path
  // of the root itself leaves nothing and becomes ".".
  stdfs::path relative = join_components(*names, best->components, names->size());
  if (relative.empty()) relative = ".";
  return AuthorizedPath{std::move(*fd), std::move(relative), std::move(*resolved)};
}

// Only the message is replaced; the errno stays as the detail, so callers can still tell the cases
// apart.
jvq_common::Error beneath_error(jvq_common::Error error) {
  if (const int* err = error.detail_as<int>(); err && *err == EXDEV)
    error.message = "a path led outside of the filesystem";
  return error;
}

namespace {

// The grant is checked before the path is looked up, so a caller without the scope learns nothing
// about which files exist.
[[nodiscard]] Result<AuthorizedPath> authorize(const GrantInfo& grant, Scope scope,
                                               const stdfs::path& path) {
  if (auto r = require_grant_scope(grant, scope); !r) return std::unexpected(r.error());
  return authorize_file_path(grant.file_roots, path);
}

std::string path_text(const stdfs::path& p) { return jvq_common::utf8::to_lossy(p.native()); }

// Judges the entry itself and not what it points to: a link to a directory is a "symlink" in a
// listing, while stat_file_entry reports "directory" for it.
std::string_view entry_kind(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return "directory";
    case DT_REG:
      return "file";
    case DT_LNK:
      return "symlink";
    default:
      return "special";
  }
}

}  // namespace

Result<nlohmann::json> stat_file_entry(const GrantInfo& grant, const stdfs::path& path) {
  auto auth = authorize(grant, Scope::FilesRead, path);
  if (!auth) return std::unexpected(auth.error());
  auto st = jfs::stat_beneath(auth->root.get(), auth->relative, jfs::FollowLink::Yes);
  if (!st) return std::unexpected(beneath_error(st.error()));
  std::string_view kind = S_ISREG(st->st_mode)   ? "file"
                          : S_ISDIR(st->st_mode) ? "directory"
                                                 : "special";
  // The path goes back as the caller wrote it, not in canonical form. Bytes that are not UTF-8 are
  // replaced, because the JSON library refuses to serialise them.
  return nlohmann::json{
      {"path", path_text(path)}, {"kind", kind}, {"size", static_cast<std::uint64_t>(st->st_size)}};
}

Result<void> make_directory_entry(const GrantInfo& grant, const stdfs::path& path) {
  auto auth = authorize(grant, Scope::FilesWrite, path);
  if (!auth) return std::unexpected(auth.error());
  if (auto r = jfs::mkdir_beneath(auth->root.get(), auth->relative, 0777); !r)
    return std::unexpected(beneath_error(r.error()));
  return {};
}

Result<nlohmann::json> list_directory_entries(const GrantInfo& grant, const stdfs::path& path,
                                              std::uint64_t offset, std::uint64_t limit) {
  auto auth = authorize(grant, Scope::FilesRead, path);
  if (!auth) return std::unexpected(auth.error());
  auto dir = jfs::read_dir_beneath(auth->root.get(), auth->relative);
  if (!dir) return std::unexpected(beneath_error(dir.error()));
  // A limit of 0 has to become 1: a page of no entries would return its own offset as next_offset,
  // and a caller following it would never finish.
  const std::uint64_t page = limit == 0 ? 1 : std::min(limit, kMaxPage);
  auto entries = nlohmann::json::array();
  nlohmann::json next_offset = nullptr;
  // The position counts the directory's raw entries, hidden ones included, and each call walks
  // from the start. An offset is therefore meaningful only while the directory keeps its order and
  // contents.
  for (std::uint64_t position = 0;; ++position) {
    auto entry = dir->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) break;
    if (position < offset) continue;
    // Tested when a further entry turns up, so a directory that exactly fills the page ends with a
    // null next_offset. With limit 2 and three plain entries, the first page stops at position 2
    // and returns 2. If only a hidden entry follows, the next page is empty.
    if (entries.size() >= page) {
      next_offset = position;
      break;
    }
    const auto& name = (*entry)->name;
    // One such name fails the whole page instead of being left out, so the caller never takes a
    // listing for complete when it is not.
    if (!jvq_common::utf8::is_valid(name)) return fail("directory contains a non-UTF-8 filename");
    if (name.size() >= kInternalUploadPrefix.size() && name.starts_with(kInternalUploadPrefix))
      continue;
    entries.push_back({{"name", name}, {"kind", entry_kind((*entry)->type)}});
  }
  return nlohmann::json{
      {"path", path_text(path)}, {"entries", std::move(entries)}, {"next_offset", next_offset}};
}

namespace {

// The regular file an authorised path names, opened beneath its root.
[[nodiscard]] Result<jfs::UniqueFd> open_authorized_regular(const AuthorizedPath& auth,
                                                            struct ::stat& now) {
  // Judged before the open, so a named pipe never gets opened at all.
  auto st = jfs::stat_beneath(auth.root.get(), auth.relative, jfs::FollowLink::Yes);
  if (!st) return std::unexpected(beneath_error(st.error()));
  if (!S_ISREG(st->st_mode)) return fail("path is not a regular file");
  // O_NONBLOCK covers a pipe put in place after the stat: opening it for reading would otherwise
  // wait for a writer.
  auto fd = jfs::open_beneath(auth.root.get(), auth.relative, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(beneath_error(fd.error()));
  // Asks the descriptor, not the name, so the answer describes the file actually opened.
  // open_kept_file takes the device and inode from it.
  if (::fstat(fd->get(), &now) != 0) return os_error(errno);
  if (!S_ISREG(now.st_mode)) return fail("path is no longer a regular file");
  return std::move(*fd);
}

}  // namespace

Result<jfs::UniqueFd> open_regular_file(const GrantInfo& grant, const stdfs::path& path) {
  auto auth = authorize(grant, Scope::FilesRead, path);
  if (!auth) return std::unexpected(auth.error());
  struct ::stat st {};
  return open_authorized_regular(*auth, st);
}

Result<KeptFile> open_kept_file(const GrantInfo& grant, const stdfs::path& path) {
  auto auth = authorize(grant, Scope::FilesRead, path);
  if (!auth) return std::unexpected(auth.error());
  struct ::stat st {};
  auto fd = open_authorized_regular(*auth, st);
  if (!fd) return std::unexpected(fd.error());
  auto dir =
      jfs::open_beneath(auth->root.get(), auth->relative.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(beneath_error(dir.error()));
  // The directory handle, the name and the device and inode pair are what kept_file_state later
  // compares to tell whether the name still leads to this very file.
  KeptFile kept;
  kept.fd = std::move(*fd);
  kept.canonical = std::move(auth->canonical);
  kept.dir = std::move(*dir);
  kept.name = auth->relative.filename().native();
  kept.device = st.st_dev;
  kept.inode = st.st_ino;
  return kept;
}

// Answers whether a kept descriptor may still be used, testing the grant first, then the recorded
// path against the grant's present roots, then where the file lies now, and last whether its name
// still leads to it.
KeptFileState kept_file_state(const GrantInfo& grant, const KeptFile& file) {
  if (!require_grant_scope(grant, Scope::FilesRead)) return KeptFileState::Stale;
  auto names = absolute_components(file.canonical);
  if (!names || !deepest_covering_root(grant.file_roots, *names)) return KeptFileState::Stale;
  // Catches a file, or a directory above it, moved out of the roots while open; the recorded path
  // would not show that. Outside is reported apart from Stale, and a place that cannot be read
  // counts as Stale.
  switch (handle_place(file.fd.get(), grant.file_roots)) {
    case HandlePlace::Beneath:
      break;
    case HandlePlace::Unknown:
      return KeptFileState::Stale;
    case HandlePlace::Outside:
      return KeptFileState::Outside;
  }
  struct ::stat st {};
  // A file replaced by a rename keeps its name but not its inode, and inodes are unique only
  // within one device, so both are compared. Links are not followed: one put in the file's place
  // makes it stale.
  const bool same = ::fstatat(file.dir.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode) && st.st_dev == file.device && st.st_ino == file.inode;
  return same ? KeptFileState::Current : KeptFileState::Stale;
}

}  // namespace job_store
