// Socket directory, stale entries and pid file. Everything goes through descriptors
// opened without following links, with owner and type checked on the descriptor: the
// directory of a protected channel is shared by all users.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "ipc/listener.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/log.hpp"
#include "jvq_common/utf8.hpp"

namespace ipc {

using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;

namespace {

constexpr const char* kFsTarget = "libcorvella::ipc::ipc_fs";

std::string err_text(int e) { return std::strerror(e); }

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
                                   d + ", entry=" + n + ", err=" + err_text(errno));
  }
  int flags = S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(dir_fd, n.c_str(), flags) != 0) {
    if (errno == ENOENT) return {};
    return fail(ErrorKind::Io, "failed to remove preexisting ipc parent dir entry by fd: parent=" +
                                   d + ", entry=" + n + ", err=" + err_text(errno));
  }
  return {};
}

namespace listener_detail {

Result<bool> secure_socket_dir(std::string_view postfix, const std::string& dir) {
  const std::string p(postfix);
  const bool prot = jvq_common::config::is_protected_ipc_postfix(postfix);
  const mode_t want = prot ? 0711 : 0700;
  bool repaired = false;

  int raw = open_dir_nofollow(dir);
  if (raw < 0 && errno == ENOENT) {
    if (::mkdir(dir.c_str(), want) != 0 && errno != EEXIST)
      return fail(ErrorKind::Io, "failed to mkdir ipc parent dir: postfix=" + p + ", parent=" +
                                     dir + ", err=" + err_text(errno));
    raw = open_dir_nofollow(dir);
  }
  if (raw < 0)
    return fail(ErrorKind::Io, "failed to open ipc parent dir (no-follow): postfix=" + p +
                                   ", parent=" + dir + ", err=" + err_text(errno));
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0)
    return fail(ErrorKind::Io, "failed to stat ipc parent dir: postfix=" + p + ", parent=" + dir +
                                   ", err=" + err_text(errno));
  if (!S_ISDIR(st.st_mode))
    return fail(ErrorKind::Io, "ipc parent is not directory: postfix=" + p + ", parent=" + dir);

  const uid_t me = ::geteuid();
  if (me == 0 && st.st_uid != 0 && prot) {
    int rc = ::fchown(fd.fd, 0, static_cast<gid_t>(-1));
    if (rc != 0) {
      int e = errno;
      JVQ_WARN(kFsTarget,
               "Failed to chown ipc parent dir, parent={}, postfix={}, expected_uid={}, rc={}, err={}",
               dir, p, me, rc, err_text(e));
    } else {
      struct stat again {};
      if (::fstat(fd.fd, &again) == 0) {
        st = again;
        repaired = true;
      }
    }
  }
  if (st.st_uid != me)
    return fail(ErrorKind::Io, "unsafe ipc parent owner, postfix=" + p + ", expected uid " +
                                   std::to_string(me) + ", got " + std::to_string(st.st_uid) +
                                   ": " + dir);
  if ((st.st_mode & 07777) != want) {
    if (::fchmod(fd.fd, want) != 0)
      return fail(ErrorKind::Io, "failed to chmod ipc parent dir: postfix=" + p + ", parent=" +
                                     dir + ", err=" + err_text(errno));
    repaired = true;
  }
  return repaired;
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

std::optional<std::uint32_t> read_pid_file(const std::string& path) {
  int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (raw < 0) return std::nullopt;
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char buf[64];
  ssize_t n = ::read(fd.fd, buf, sizeof buf);
  if (n <= 0) return std::nullopt;
  return parse_pid_text(std::string_view(buf, static_cast<std::size_t>(n)));
}

Result<void> write_pid_file(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return fail(ErrorKind::InvalidInput,
                "invalid pid file path '" + path + "': path contains a NUL byte");
  int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (raw < 0)
    return fail(ErrorKind::Io,
                "failed to open pid file with no-follow '" + path + "': " + err_text(errno));
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0)
    return fail(ErrorKind::Io, "failed to stat pid file '" + path + "': " + err_text(errno));
  if (!S_ISREG(st.st_mode))
    return fail(ErrorKind::Io, "pid file path is not a regular file: '" + path + "'");
  if (st.st_uid != ::geteuid())
    return fail(ErrorKind::Io, "pid file owner mismatch: expected uid " +
                                   std::to_string(::geteuid()) + ", got " +
                                   std::to_string(st.st_uid) + " for '" + path + "'");
  if (::fchmod(fd.fd, 0600) != 0)
    return fail(ErrorKind::Io, "failed to chmod pid file '" + path + "': " + err_text(errno));
  if (::ftruncate(fd.fd, 0) != 0)
    return fail(ErrorKind::Io, "failed to truncate pid file '" + path + "': " + err_text(errno));
  std::string text = std::to_string(::getpid());
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return fail(ErrorKind::Io, "failed to write pid file '" + path + "': " + err_text(errno));
    if (n == 0)
      return fail(ErrorKind::Io, "failed to write pid file '" + path + "': write returned 0 bytes");
    done += static_cast<std::size_t>(n);
  }
  return {};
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
