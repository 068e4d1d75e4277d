#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "channel/errno_text.hpp"
#include "ipc/auth.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/paths.hpp"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace ipc {

using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;

namespace {

constexpr const char* kAuthTarget = "libcorvella::ipc::ipc_auth";
constexpr std::size_t kExePathMax = 4096;

// Every refusal on a protected channel, by either rule: a peer that connects again and
// again gets one line per interval whichever rule refuses it.
jvq_common::LogThrottle& protected_rejections() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

jvq_common::LogThrottle& foreign_user_rejections() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

struct PidFd {
  int fd = -1;
  ~PidFd() {
    if (fd >= 0) ::close(fd);
  }
};

// A pidfd of the peer: from the socket when the kernel offers one, else opened on the
// pid the socket reported.
int open_peer_pidfd(int socket_fd, std::int32_t pid) {
  int fd = -1;
  socklen_t len = sizeof fd;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERPIDFD, &fd, &len) == 0 && fd >= 0) return fd;
  long r = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
  return r >= 0 ? static_cast<int>(r) : -1;
}

// Whether the pinned process has not ended (a zombie has ended).
bool still_alive(int pidfd, std::int32_t pid) {
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    return r == 0;
  }
  return ::kill(pid, 0) == 0;
}

[[nodiscard]] Result<std::string> canonical_text(const std::string& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  if (ec) return fail(ErrorKind::Io, ec.message());
  return c.string();
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool named_like_app(const std::filesystem::path& exe, std::string_view app) {
  if (!exe.has_filename()) return false;
  std::string name = jvq_common::utf8::to_lossy(exe.filename().string());
  return equals_ignore_ascii_case(name, app) || equals_ignore_ascii_case(name, "service");
}

// The executable rule; an error says why the peer fails it.
[[nodiscard]] Result<void> check_executable(const IpcConnection& conn, std::string_view postfix) {
  auto peer = peer_executable(conn, postfix);
  if (!peer) return std::unexpected(peer.error());
  auto own = current_exe_path();
  if (!own) return std::unexpected(own.error());
  if (same_file_path(*peer, *own)) return {};
  if (postfix == "_service") {
    std::filesystem::path pe(*peer), oe(*own);
    std::string app = jvq_common::config::app_name();
    if (pe.has_parent_path() && oe.has_parent_path() &&
        same_file_path(pe.parent_path(), oe.parent_path()) && named_like_app(pe, app) &&
        named_like_app(oe, app))
      return {};
  }
  auto cred = conn.peer_credentials();
  return fail(ErrorKind::Io, "Peer executable path mismatch on ipc channel '" +
                                 std::string(postfix) +
                                 "': peer_pid=" + std::to_string(cred ? cred->pid : 0) +
                                 ", peer_exe='" + *peer + "', current_exe='" + *own + "'");
}

}  // namespace

std::string optional_form(const std::optional<std::int64_t>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : "None";
}

std::optional<std::uint32_t> console_owner_uid(const std::filesystem::path& device) {
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(st.st_uid);
}

Result<std::string> peer_exe_path(std::int32_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[kExePathMax];
  ssize_t n = pid > 0 ? ::readlink(link.c_str(), buf, sizeof buf) : -1;
  if (n <= 0)
    return fail(ErrorKind::Io, "Failed to query peer process path from pid " + std::to_string(pid));
  std::string path = jvq_common::utf8::to_lossy(std::string_view(buf, static_cast<std::size_t>(n)));
  auto c = canonical_text(path);
  if (!c)
    return fail(ErrorKind::Io,
                "Failed to canonicalize peer executable path '" + path + "': " + c.error().message);
  return *c;
}

Result<std::string> peer_executable(const IpcConnection& conn, std::string_view postfix) {
  auto cred = conn.peer_credentials();
  if (!cred || cred->pid <= 0)
    return fail(ErrorKind::Io,
                "Failed to resolve peer pid on ipc channel '" + std::string(postfix) + "'");
  int socket_fd = const_cast<IpcConnection&>(conn).native_handle();
  PidFd pidfd{open_peer_pidfd(socket_fd, cred->pid)};
  auto exe = peer_exe_path(cred->pid);
  if (!exe) return exe;
  if (!still_alive(pidfd.fd, cred->pid))
    return fail(ErrorKind::Io,
                "Failed to query peer process path from pid " + std::to_string(cred->pid));
  return exe;
}

Result<std::string> current_exe_path() {
  char buf[kExePathMax];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0)
    return fail(ErrorKind::Io, "Failed to resolve current executable path: " + errno_text(errno));
  std::string path(buf, static_cast<std::size_t>(n));
  auto c = canonical_text(path);
  if (!c)
    return fail(ErrorKind::Io, "Failed to canonicalize current executable path '" + path +
                                   "': " + c.error().message);
  return *c;
}

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool authorize_ipc_peer(const IpcConnection& conn, std::string_view postfix,
                        const PeerAuthOptions& options) {
  auto cred = conn.peer_credentials();
  std::optional<std::int64_t> peer_uid, peer_pid;
  if (cred) {
    peer_uid = cred->uid;
    if (cred->pid > 0) peer_pid = cred->pid;
  }
  const std::string p(postfix);

  if (!jvq_common::config::is_protected_ipc_postfix(postfix)) {
    // The directory alone keeps others out only while nobody loosens it; the socket
    // itself admits only this user and root.
    std::int64_t me = ::geteuid();
    if (peer_uid && (*peer_uid == me || *peer_uid == 0)) return true;
    if (auto count = jvq_common::log_throttle_check(foreign_user_rejections()))
      JVQ_WARN(kAuthTarget,
               "Rejected unauthorized connection on ipc channel: postfix={}, peer_uid={}, "
               "server_uid={}{}",
               p, optional_form(peer_uid), me, jvq_common::throttle_suffix(*count));
    return false;
  }

  std::optional<std::int64_t> console;
  if (auto c = console_owner_uid(options.console_device)) console = *c;
  bool uid_ok = peer_uid && (*peer_uid == 0 || (console && *peer_uid == *console));
  if (!uid_ok) {
    if (auto count = jvq_common::log_throttle_check(protected_rejections()))
      JVQ_WARN(kAuthTarget,
               "Rejected unauthorized connection on protected service-scoped IPC channel: "
               "postfix={}, peer_uid={}, active_uid={}{}",
               p, optional_form(peer_uid), optional_form(console),
               jvq_common::throttle_suffix(*count));
    return false;
  }
  auto exe = check_executable(conn, postfix);
  if (!exe) {
    if (auto count = jvq_common::log_throttle_check(protected_rejections()))
      JVQ_WARN(kAuthTarget,
               "Rejected unauthorized connection on protected service-scoped IPC channel due to "
               "executable mismatch: postfix={}, peer_pid={}, err={}{}",
               p, optional_form(peer_pid), exe.error().message,
               jvq_common::throttle_suffix(*count));
    return false;
  }
  return true;
}

}  // namespace ipc
