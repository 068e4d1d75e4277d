// Socket directory, stale entries and pid file. Everything goes through descriptors
// opened without following links, with owner and type checked on the descriptor: the
// directory of a protected channel is shared by all users.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "channel/errno_text.hpp"
#include "ipc/listener.hpp"
#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"

namespace ipc {

using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;

namespace {

using ipc::kFsTarget;

// Closes a descriptor at the end of a scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

int open_dir_nofollow(const std::string& dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

Result<void> ipc_scrub_parent_dir(int dir_fd, std::string_view dir, std::string_view name) {
  std::string d(dir), n(name);
  if (name.find('/') != std::string_view::npos)
    return fail(ErrorKind::InvalidInput,
                "invalid ipc parent entry name (contains '/'): parent=" + d + ", entry=" + n);
  if (name.find('\0') != std::string_view::npos)
    return fail(ErrorKind::InvalidInput, "invalid ipc parent entry name: parent=" + d +
                                             ", entry=" + n + ", err=contains a NUL byte");
  struct stat st {};
  if (::fstatat(dir_fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail(ErrorKind::Io, "failed to stat preexisting ipc parent dir entry by fd: parent=" +
                                   d + ", entry=" + n + ", err=" + errno_text(errno));
  }
  int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(dir_fd, n.c_str(), flags) != 0) {
    if (errno == ENOENT) return {};
    return fail(ErrorKind::Io, "failed to remove preexisting ipc parent dir entry by fd: parent=" +
                                   d + ", entry=" + n + ", err=" + errno_text(errno));
  }
  return {};
}

namespace listener_detail {

namespace {

// Attempts at putting a directory of our own at the name while someone keeps putting
// other things there.
constexpr int kAdoptAttempts = 16;

std::string hex_suffix() {
  std::uint8_t b[6] = {};
  if (!jvq_common::random_bytes(b)) {
    // Not a secret, only a fresh name: the pid and the clock serve as well.
    auto t =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    t ^= static_cast<std::uint64_t>(::getpid()) << 32;
    for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(t >> (8 * i));
  }
  return jvq_common::hex::encode(std::span<const std::uint8_t>(b));
}

const char* kind_of(mode_t m) {
  if (S_ISLNK(m)) return "symlink";
  if (S_ISDIR(m)) return "directory";
  if (S_ISREG(m)) return "file";
  return "special";
}

// An attacker swapping entries in keeps these coming for as long as it runs.
jvq_common::LogThrottle& untrusted_entries() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

// Removes the entry `name` of `parent_fd` that was moved out of the way, unless it is
// a directory with something in it: that one stays beside the name, its owner's.
void dispose_untrusted(int parent_fd, const std::string& name, const std::string& p,
                       const std::string& dir) {
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (st.st_uid == 0 && S_ISDIR(st.st_mode)) {
    // Our own fresh directory, left unused when the exchange did not happen.
    (void)::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
    return;
  }
  const bool removed =
      ::unlinkat(parent_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0;
  auto count = jvq_common::log_throttle_check(untrusted_entries());
  if (!count) return;
  if (removed)
    JVQ_WARN(kFsTarget,
             "Removed untrusted {} at ipc parent dir: postfix={}, parent={}, owner_uid={}{}",
             kind_of(st.st_mode), p, dir, st.st_uid, jvq_common::throttle_suffix(*count));
  else
    JVQ_WARN(kFsTarget,
             "Moved untrusted ipc parent dir aside: postfix={}, parent={}, owner_uid={}, "
             "moved_to={}{}",
             p, dir, st.st_uid, name, jvq_common::throttle_suffix(*count));
}

// Root's shared directory: only a directory that root owns is opened. Anything else at
// the name is exchanged in one step for a fresh directory of root's, so there is no
// moment in which the name is free for someone else to take. Since /tmp is sticky,
// nobody but root can then rename or replace it.
[[nodiscard]] Result<jvq_common::fs::UniqueFd> open_root_service_dir(const std::string& p,
                                                                     const std::string& dir) {
  std::filesystem::path d(dir);
  const std::string name = d.filename().string();
  std::string parent = d.parent_path().string();
  if (parent.empty()) parent = ".";
  jvq_common::fs::UniqueFd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent_fd)
    return fail(ErrorKind::Io, "failed to open ipc parent dir (no-follow): postfix=" + p +
                                   ", parent=" + dir + ", err=" + errno_text(errno));
  auto mkdir_error = [&](int e) {
    return fail(ErrorKind::Io, "failed to mkdir ipc parent dir: postfix=" + p + ", parent=" + dir +
                                   ", err=" + errno_text(e));
  };
  for (int attempt = 0; attempt < kAdoptAttempts; ++attempt) {
    jvq_common::fs::UniqueFd fd(
        ::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd) {
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0)
        return fail(ErrorKind::Io, "failed to stat ipc parent dir: postfix=" + p +
                                       ", parent=" + dir + ", err=" + errno_text(errno));
      if (S_ISDIR(st.st_mode) && st.st_uid == 0) return fd;
    } else if (errno == ENOENT) {
      if (::mkdirat(parent_fd.get(), name.c_str(), 0711) != 0 && errno != EEXIST)
        return mkdir_error(errno);
      continue;  // open what is there now: ours, or what beat us to the name
    }
    // A link, a file or another user's directory: swap a fresh directory in for it.
    const std::string aside = name + ".untrusted-" + hex_suffix();
    if (::mkdirat(parent_fd.get(), aside.c_str(), 0711) != 0) {
      if (errno == EEXIST) continue;
      return mkdir_error(errno);
    }
    if (::renameat2(parent_fd.get(), aside.c_str(), parent_fd.get(), name.c_str(),
                    RENAME_EXCHANGE) != 0) {
      const int e = errno;
      (void)::unlinkat(parent_fd.get(), aside.c_str(), AT_REMOVEDIR);
      if (e == ENOENT) continue;  // the entry went away by itself
      if (e != EINVAL && e != ENOSYS)
        return fail(ErrorKind::Io, "failed to move untrusted ipc parent dir aside: postfix=" + p +
                                       ", parent=" + dir + ", err=" + errno_text(e));
      // No atomic exchange on this file system: move the entry aside, then make ours.
      if (::renameat2(parent_fd.get(), name.c_str(), parent_fd.get(), aside.c_str(),
                      RENAME_NOREPLACE) != 0) {
        if (errno == ENOENT || errno == EEXIST) continue;
        return fail(ErrorKind::Io, "failed to move untrusted ipc parent dir aside: postfix=" + p +
                                       ", parent=" + dir + ", err=" + errno_text(errno));
      }
      if (::mkdirat(parent_fd.get(), name.c_str(), 0711) != 0 && errno != EEXIST)
        return mkdir_error(errno);
    }
    dispose_untrusted(parent_fd.get(), aside, p, dir);
  }
  jvq_common::Error contested(
      ErrorKind::Io, "failed to open ipc parent dir (no-follow): postfix=" + p + ", parent=" + dir +
                         ", err=the entry kept being replaced");
  contested.detail = NameContested{};
  return std::unexpected(std::move(contested));
}

}  // namespace

Result<SocketDir> open_socket_dir(std::string_view postfix, const std::string& dir) {
  const std::string p(postfix);
  const bool prot = jvq_common::config::is_protected_ipc_postfix(postfix);
  const mode_t want = prot ? 0711 : 0700;
  const uid_t me = ::geteuid();
  SocketDir out;

  if (prot && me == 0) {
    auto fd = open_root_service_dir(p, dir);
    if (!fd) return std::unexpected(fd.error());
    out.fd = std::move(*fd);
  } else {
    int raw = open_dir_nofollow(dir);
    if (raw < 0 && errno == ENOENT) {
      if (::mkdir(dir.c_str(), want) != 0 && errno != EEXIST)
        return fail(ErrorKind::Io, "failed to mkdir ipc parent dir: postfix=" + p +
                                       ", parent=" + dir + ", err=" + errno_text(errno));
      raw = open_dir_nofollow(dir);
    }
    if (raw < 0)
      return fail(ErrorKind::Io, "failed to open ipc parent dir (no-follow): postfix=" + p +
                                     ", parent=" + dir + ", err=" + errno_text(errno));
    out.fd = jvq_common::fs::UniqueFd(raw);
  }
  struct stat st {};
  if (::fstat(out.fd.get(), &st) != 0)
    return fail(ErrorKind::Io, "failed to stat ipc parent dir: postfix=" + p + ", parent=" + dir +
                                   ", err=" + errno_text(errno));
  if (!S_ISDIR(st.st_mode))
    return fail(ErrorKind::PermissionDenied,
                "ipc parent is not directory: postfix=" + p + ", parent=" + dir);
  if (st.st_uid != me)
    return fail(ErrorKind::PermissionDenied, "unsafe ipc parent owner, postfix=" + p +
                                                 ", expected uid " + std::to_string(me) + ", got " +
                                                 std::to_string(st.st_uid) + ": " + dir);
  if ((st.st_mode & 07777) != want) {
    if (::fchmod(out.fd.get(), want) != 0)
      return fail(ErrorKind::Io, "failed to chmod ipc parent dir: postfix=" + p +
                                     ", parent=" + dir + ", err=" + errno_text(errno));
    out.repaired = true;
  }
  return out;
}

std::optional<std::uint32_t> parse_pid_text(std::string_view text) {
  std::string lossy = jvq_common::utf8::to_lossy(text);
  std::string_view t = jvq_common::utf8::trim_white_space(lossy);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  for (char c : t)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || v == 0) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> read_pid_file_at(int dir_fd, const std::string& name) {
  int raw = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return std::nullopt;
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char buf[64];
  ssize_t n = ::read(fd.fd, buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  return parse_pid_text(std::string_view(buf, static_cast<std::size_t>(n)));
}

namespace {
// The parent of `path` opened without following a link, and the last component.
std::pair<jvq_common::fs::UniqueFd, std::string> open_parent_of(const std::string& path) {
  std::filesystem::path p(path);
  std::string parent = p.parent_path().string();
  return {jvq_common::fs::UniqueFd(open_dir_nofollow(parent.empty() ? "." : parent)),
          p.filename().string()};
}
}  // namespace

std::optional<std::uint32_t> read_pid_file(const std::string& path) {
  auto [dir, name] = open_parent_of(path);
  if (!dir) return std::nullopt;
  return read_pid_file_at(dir.get(), name);
}

Result<void> write_pid_file_at(int dir_fd, const std::string& name, const std::string& path,
                               bool replace_untrusted) {
  if (path.find('\0') != std::string::npos || name.find('\0') != std::string::npos)
    return fail(ErrorKind::InvalidInput,
                "invalid pid file path '" + path + "': path contains a NUL byte");
  if (replace_untrusted) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
      if (::unlinkat(dir_fd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 &&
          errno != ENOENT)
        return fail(ErrorKind::Io, "failed to remove untrusted pid file entry '" + path +
                                       "': " + errno_text(errno));
    }
  }
  int raw = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0600);
  if (raw < 0)
    return fail(ErrorKind::Io,
                "failed to open pid file with no-follow '" + path + "': " + errno_text(errno));
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0)
    return fail(ErrorKind::Io, "failed to stat pid file '" + path + "': " + errno_text(errno));
  if (!S_ISREG(st.st_mode))
    return fail(ErrorKind::Io, "pid file path is not a regular file: '" + path + "'");
  if (st.st_uid != ::geteuid())
    return fail(ErrorKind::Io, "pid file owner mismatch: expected uid " +
                                   std::to_string(::geteuid()) + ", got " +
                                   std::to_string(st.st_uid) + " for '" + path + "'");
  if (::fchmod(fd.fd, 0600) != 0)
    return fail(ErrorKind::Io, "failed to chmod pid file '" + path + "': " + errno_text(errno));
  if (::ftruncate(fd.fd, 0) != 0)
    return fail(ErrorKind::Io, "failed to truncate pid file '" + path + "': " + errno_text(errno));
  std::string text = std::to_string(::getpid());
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return fail(ErrorKind::Io, "failed to write pid file '" + path + "': " + errno_text(errno));
    if (n == 0)
      return fail(ErrorKind::Io, "failed to write pid file '" + path + "': write returned 0 bytes");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void> write_pid_file(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return fail(ErrorKind::InvalidInput,
                "invalid pid file path '" + path + "': path contains a NUL byte");
  auto [dir, name] = open_parent_of(path);
  if (!dir)
    return fail(ErrorKind::Io,
                "failed to open pid file with no-follow '" + path + "': " + errno_text(errno));
  return write_pid_file_at(dir.get(), name, path, false);
}

bool same_process_name(std::uint32_t pid) {
  auto comm = [](const std::string& dir) -> std::optional<std::string> {
    std::ifstream in("/proc/" + dir + "/comm");
    std::string name;
    if (!in || !std::getline(in, name)) return std::nullopt;
    return name;
  };
  auto theirs = comm(std::to_string(pid));
  auto mine = comm("self");
  return theirs && mine && *theirs == *mine;
}

}  // namespace listener_detail

}  // namespace ipc
