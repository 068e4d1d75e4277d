// Opening files without leaving a directory: openat2 where the kernel has it, a
// no-follow walk where it does not.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "jvq_common/base/fs.hpp"

namespace jvq_common::fs {
namespace {

namespace stdfs = std::filesystem;

// The two refusals get plain words; the number itself stays in the detail, so a caller can test
// for ENOENT or EXDEV without reading the message.
std::unexpected<Error> os_error(std::string_view what, const stdfs::path& p, int err) {
  std::string reason;
  if (err == EXDEV)
    reason = "path escapes its directory";
  else if (err == ELOOP)
    reason = "path contains a symbolic link";
  else
    reason = std::strerror(err);
  Error e(ErrorKind::Io, std::string(what) + " " + p.string() + ": " + reason);
  e.detail = err;
  return std::unexpected(std::move(e));
}

// openat2 wants a mode only when it creates something.
mode_t mode_for(int flags, mode_t mode) {
  // O_TMPFILE includes the O_DIRECTORY bit, so the whole mask is compared; a plain directory open
  // must not pass for a creation.
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
}

// Sets `unsupported` when the system call itself cannot be used, which lets callers tell that from
// a refused path. It is not reset here, so it must come in as false.
[[nodiscard]] Result<UniqueFd> openat2_with(int dir_fd, const stdfs::path& path, int flags,
                                            mode_t mode, std::uint64_t resolve, bool& unsupported) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = mode_for(flags, mode);
  how.resolve = resolve;
  // The kernel answers ENOENT to an empty name, so an empty path is turned into the directory
  // itself.
  const char* p = path.empty() ? "." : path.c_str();
  for (;;) {
    long fd = ::syscall(SYS_openat2, dir_fd, p, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EAGAIN can mean that a rename or mount elsewhere raced with the lookup of a "..", so the
    // same call may succeed next time.
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENOSYS || errno == EPERM /* seccomp filters may answer so */) {
      unsupported = true;
      return fail("openat2 unavailable");
    }
    return os_error("open", path, errno);
  }
}

bool is_symlink_at(int dir_fd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// Opens one component at a time relative to the directory before it. A ".." is refused even where
// it would stay inside: "a/../b" fails with EXDEV.
Result<UniqueFd> open_beneath_walk(int dir_fd, const stdfs::path& relative, int flags,
                                   mode_t mode) {
  if (relative.is_absolute()) return os_error("open", relative, EXDEV);
  std::vector<std::string> parts;
  for (const auto& c : relative) {
    auto s = c.string();
    if (s.empty() || s == ".") continue;
    if (s == "..") return os_error("open", relative, EXDEV);
    parts.push_back(std::move(s));
  }
  if (parts.empty()) {
    int fd = ::openat(dir_fd, ".", flags | O_CLOEXEC, mode_for(flags, mode));
    if (fd < 0) return os_error("open", relative, errno);
    return UniqueFd(fd);
  }
  UniqueFd current;
  int at = dir_fd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int fd = ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Saved first, as the fstatat in is_symlink_at may overwrite errno. With O_DIRECTORY a link
      // shows up as ENOTDIR, hence the second look that turns it into ELOOP.
      int err = errno;
      if (err == ENOTDIR && is_symlink_at(at, parts[i])) err = ELOOP;
      return os_error("open", relative, err);
    }
    // The next directory is open by now, so the one before may go; dir_fd stays the caller's and
    // is never owned here.
    current = UniqueFd(fd);
    at = current.get();
  }
  // O_PATH with O_NOFOLLOW would open a final link itself instead of refusing it.
  if ((flags & O_PATH) && is_symlink_at(at, parts.back())) return os_error("open", relative, ELOOP);
  int fd =
      ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode_for(flags, mode));
  if (fd < 0) return os_error("open", relative, errno);
  return UniqueFd(fd);
}

Result<UniqueFd> open_beneath(int dir_fd, const stdfs::path& relative, int flags, mode_t mode) {
  if (relative.is_absolute()) return os_error("open", relative, EXDEV);
  bool unsupported = false;
  auto r = openat2_with(dir_fd, relative, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS,
                        unsupported);
  // A refusal by the kernel is final; the walk is for a kernel that could not be asked.
  if (r || !unsupported) return r;
  return open_beneath_walk(dir_fd, relative, flags, mode);
}

Result<UniqueFd> open_without_symlinks(const stdfs::path& path, int flags, mode_t mode) {
  if (!path.is_absolute())
    return fail(ErrorKind::InvalidInput, "open " + path.string() + ": path is not absolute");
  bool unsupported = false;
  auto r = openat2_with(AT_FDCWD, path, flags, mode, RESOLVE_NO_SYMLINKS, unsupported);
  if (r || !unsupported) return r;
  UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return os_error("open", "/", errno);
  return open_beneath_walk(root.get(), path.relative_path(), flags, mode);
}

// Compares names without touching the disk, so links are not seen. "/a/bc" is not within "/a/b",
// as "bc" and "b" differ as components.
bool path_within(const stdfs::path& path, const stdfs::path& base) {
  auto p = path.lexically_normal();
  auto b = base.lexically_normal();
  auto pi = p.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi) {
    // A trailing separator normalises to an empty last component; it adds nothing.
    if (bi->empty() && std::next(bi) == b.end()) break;
    if (pi == p.end() || *pi != *bi) return false;
    ++pi;
  }
  return true;
}

}  // namespace jvq_common::fs
