#include "ipc/listener.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "channel/errno_text.hpp"
#include "ipc/connection.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"

namespace ipc {

using jvq_common::Error;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;
namespace ld = listener_detail;

namespace {

// The parent of a socket path, when its last component is a name.
std::optional<std::string> parent_of(const std::string& path) {
  std::filesystem::path p(path);
  auto name = p.filename();
  if (path.empty() || name.empty() || name == "." || name == "..") return std::nullopt;
  auto parent = p.parent_path();
  if (parent.empty()) return std::string(".");
  return parent.string();
}

Error invalid_path(const std::string& path) {
  return Error(ErrorKind::InvalidInput, "invalid ipc path: " + path);
}

// Binds `name` inside the directory open as `dir_fd` and listens; every failure leaves
// no socket open. The bind goes through the descriptor, so it lands in that directory
// whatever the path names by now; `path` (the real socket path) only decides whether
// the address fits.
[[nodiscard]] Result<int> bind_socket_at(int dir_fd, const std::string& name,
                                         const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return fail(ErrorKind::InvalidInput, "path contains a NUL byte");
  if (path.size() > kMaxSocketPath)
    return fail(ErrorKind::InvalidInput, "path must be shorter than SUN_LEN");
  const std::string via = "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
  if (via.size() > kMaxSocketPath)
    return fail(ErrorKind::InvalidInput, "path must be shorter than SUN_LEN");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(ErrorKind::Io, errno_text(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, via.data(), via.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + via.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    int e = errno;
    ::close(fd);
    return fail(ErrorKind::Io, errno_text(e));
  }
  return fd;
}

// Whether the directory path still names the directory open as `dir_fd`.
bool still_names(const std::string& dir, int dir_fd) {
  struct stat by_path {
  }, by_fd{};
  return ::lstat(dir.c_str(), &by_path) == 0 && ::fstat(dir_fd, &by_fd) == 0 &&
         by_path.st_dev == by_fd.st_dev && by_path.st_ino == by_fd.st_ino;
}

// Pauses between tries while the entry at the directory's name keeps being replaced:
// start-up goes on until it wins (once root's directory is there nobody else can move
// it), without spinning a core against whoever keeps replacing it.
constexpr std::chrono::milliseconds kContestedPauseFirst{1};
constexpr std::chrono::milliseconds kContestedPauseMax{100};

jvq_common::LogThrottle& contested_starts() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

asio::awaitable<void> pause_before_retry(std::chrono::milliseconds& pause) {
  pause = pause.count() == 0 ? kContestedPauseFirst : std::min(2 * pause, kContestedPauseMax);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(pause);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

asio::awaitable<bool> probe_live_ipc_server(std::string postfix) {
  // The directory was just secured for this process's user, who owns it also on a
  // protected channel when not running as root.
  IpcClientCheck check = ipc_client_check_for(postfix);
  check.dir_owner = ::geteuid();
  auto conn = co_await ipc_connect_checked(jvq_common::config::ipc_path(postfix), std::move(check),
                                           kProbeTimeoutMs);
  if (!conn) co_return false;
  if (postfix != "_service") co_return true;
  // Only root serves the service channel; anyone else there is a squatter.
  auto cred = conn->peer_credentials();
  if (!cred || cred->uid != 0) co_return false;
  const Data ask{data::SyncConfig{}};  // named: g++ 12 mishandles temporaries in co_await
  if (auto sent = co_await conn->send(ask); !sent) co_return false;
  auto reply = co_await conn->next_timeout(kProbeTimeoutMs);
  if (!reply || !*reply) co_return false;
  auto* sync = std::get_if<data::SyncConfig>(&**reply);
  co_return sync != nullptr && sync->value.has_value();
}

asio::awaitable<Result<IpcAcceptor>> ipc_bind_listener(std::string postfix) {
  const std::string& p = postfix;
  const bool prot = jvq_common::config::is_protected_ipc_postfix(postfix);
  const std::string path = jvq_common::config::ipc_path(postfix);
  auto dir_path = parent_of(path);
  if (!dir_path) co_return std::unexpected(invalid_path(path));
  const std::string& dir = *dir_path;
  const std::string name = "ipc" + p;
  const std::string pid_name = name + ".pid";
  const std::string pid_path = path + ".pid";

  std::chrono::milliseconds pause{0};
  for (int attempt = 1;; ++attempt) {
    auto secured = ld::open_socket_dir(postfix, dir);
    if (!secured) {
      if (!secured.error().detail_as<ld::NameContested>())
        co_return std::unexpected(secured.error());
      if (auto count = jvq_common::log_throttle_check(contested_starts()))
        JVQ_WARN(kFsTarget, "Trying again to secure the ipc parent dir: postfix={}, err={}{}", p,
                 secured.error().message, jvq_common::throttle_suffix(*count));
      co_await pause_before_retry(pause);
      continue;
    }
    const int dir_fd = secured->fd.get();

    // A pid file naming a process like this one earns a failed probe a second try.
    bool live = false;
    if (auto pid = ld::read_pid_file_at(dir_fd, pid_name); pid && ld::same_process_name(*pid))
      live = co_await probe_live_ipc_server(postfix);
    if (!live) live = co_await probe_live_ipc_server(postfix);

    if (!live) {
      // A socket that nobody answers on is left over from an earlier run.
      if (auto r = ipc_scrub_parent_dir(dir_fd, dir, name); !r)
        JVQ_DEBUG(kFsTarget,
                  "Failed to remove stale ipc socket via secure parent fd: postfix={}, err={}", p,
                  r.error().message);
      if (secured->repaired) {
        // Whoever had the directory before may have left anything under our names.
        if (auto a = ipc_scrub_parent_dir(dir_fd, dir, name); !a)
          co_return std::unexpected(a.error());
        if (auto b = ipc_scrub_parent_dir(dir_fd, dir, pid_name); !b)
          co_return std::unexpected(b.error());
      }
    }

    auto fd = bind_socket_at(dir_fd, name, path);
    if (!fd) {
      JVQ_ERROR(kTarget, "Failed to start ipc{} server at path {}: {}", p, path,
                fd.error().message);
      co_return std::unexpected(fd.error());
    }
    if (!still_names(dir, dir_fd)) {
      // The directory was renamed away and something else put at its name: clients
      // would never find this socket, and the name is not ours. Start again.
      ::close(*fd);
      (void)::unlinkat(dir_fd, name.c_str(), 0);
      if (auto count = jvq_common::log_throttle_check(contested_starts()))
        JVQ_WARN(kFsTarget,
                 "ipc parent dir was replaced during start-up: postfix={}, parent={}, "
                 "attempt={}{}",
                 p, dir, attempt, jvq_common::throttle_suffix(*count));
      co_await pause_before_retry(pause);
      continue;
    }

    IpcAcceptor acceptor(co_await asio::this_coro::executor);
    boost::system::error_code ec;
    acceptor.assign(asio::local::stream_protocol(), *fd, ec);
    if (ec) {
      ::close(*fd);
      JVQ_ERROR(kTarget, "Failed to start ipc{} server at path {}: {}", p, path, ec.message());
      co_return fail(ErrorKind::Io, ec.message());
    }
    if (p == "_service")
      JVQ_INFO(kTarget, "Started protected ipc service server: postfix={}", p);
    else
      JVQ_INFO(kTarget, "Started ipc{} server at path: {}", p, path);

    // Through the descriptor and without following a link: the mode goes to the socket
    // just bound and nowhere else.
    const mode_t socket_mode = prot ? 0666 : 0600;
    int rc;
    do {
      rc = ::fchmodat(dir_fd, name.c_str(), socket_mode, AT_SYMLINK_NOFOLLOW);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      int e = errno;
      JVQ_ERROR(kTarget, "Failed to set permissions on ipc{} socket at path {}: {}", p, path,
                errno_text(e));
      (void)::unlinkat(dir_fd, name.c_str(), 0);
      acceptor.close(ec);
      co_return fail(ErrorKind::Io, errno_text(e));
    }

    // Root's shared directory holds only what root put there: anything else at the pid
    // file's name is replaced, never followed.
    if (auto w = ld::write_pid_file_at(dir_fd, pid_name, pid_path, prot && ::geteuid() == 0); !w)
      JVQ_WARN(kFsTarget, "Failed to write pid file for postfix '{}', path='{}', err={}", p,
               pid_path, w.error().message);
    co_return std::move(acceptor);
  }
}

}  // namespace ipc
