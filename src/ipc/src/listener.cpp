#include "ipc/listener.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/this_coro.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ipc/connection.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/log.hpp"

namespace ipc {

using jvq_common::Error;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;
namespace ld = listener_detail;

namespace {

constexpr const char* kTarget = "libcorvella::ipc";
constexpr const char* kFsTarget = "libcorvella::ipc::ipc_fs";
constexpr std::size_t kMaxSocketPath = 103;

std::string err_text(int e) { return std::strerror(e); }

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

// Binds and listens; every failure leaves no socket open.
Result<int> bind_socket(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return fail(ErrorKind::InvalidInput, "path contains a NUL byte");
  if (path.size() > kMaxSocketPath)
    return fail(ErrorKind::InvalidInput, "path must be shorter than SUN_LEN");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(ErrorKind::Io, err_text(errno));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, kListenBacklog) != 0) {
    int e = errno;
    ::close(fd);
    return fail(ErrorKind::Io, err_text(e));
  }
  return fd;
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
  auto dir = parent_of(path);
  if (!dir) co_return std::unexpected(invalid_path(path));

  auto repaired = ld::secure_socket_dir(postfix, *dir);
  if (!repaired) co_return std::unexpected(repaired.error());

  const std::string pid_path = path + ".pid";
  // A pid file naming a process like this one earns a failed probe a second try.
  bool live = false;
  if (auto pid = ld::read_pid_file(pid_path); pid && ld::same_process_name(*pid))
    live = co_await probe_live_ipc_server(postfix);
  if (!live) live = co_await probe_live_ipc_server(postfix);

  if (!live) {
    // A socket that nobody answers on is left over from an earlier run.
    const std::string name = std::filesystem::path(path).filename().string();
    int raw = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0) {
      if (errno != ENOENT)
        JVQ_DEBUG(kFsTarget, "Failed to remove stale ipc socket via secure parent fd: postfix={}, err={}",
                  p, "failed to open ipc parent dir for stale socket cleanup (no-follow): path=" +
                         path + ", parent=" + *dir + ", err=" + err_text(errno));
    } else {
      auto r = ipc_scrub_parent_dir(raw, *dir, name);
      ::close(raw);
      if (!r)
        JVQ_DEBUG(kFsTarget, "Failed to remove stale ipc socket via secure parent fd: postfix={}, err={}",
                  p, r.error().message);
    }
    if (*repaired) {
      // Whoever owned the directory before may have left anything under our names.
      int fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0)
        co_return fail(ErrorKind::Io, "failed to open ipc parent dir for scrub (no-follow): postfix=" +
                                          p + ", parent=" + *dir + ", err=" + err_text(errno));
      auto a = ipc_scrub_parent_dir(fd, *dir, "ipc" + p);
      auto b = a ? ipc_scrub_parent_dir(fd, *dir, "ipc" + p + ".pid") : Result<void>{};
      ::close(fd);
      if (!a) co_return std::unexpected(a.error());
      if (!b) co_return std::unexpected(b.error());
    }
  }

  auto fd = bind_socket(path);
  if (!fd) {
    JVQ_ERROR(kTarget, "Failed to start ipc{} server at path {}: {}", p, path, fd.error().message);
    co_return std::unexpected(fd.error());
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

  const mode_t socket_mode = prot ? 0666 : 0600;
  int rc;
  do {
    rc = ::chmod(path.c_str(), socket_mode);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int e = errno;
    JVQ_ERROR(kTarget, "Failed to set permissions on ipc{} socket at path {}: {}", p, path, err_text(e));
    ::unlink(path.c_str());
    acceptor.close(ec);
    co_return fail(ErrorKind::Io, err_text(e));
  }

  if (auto w = ld::write_pid_file(pid_path); !w)
    JVQ_WARN(kFsTarget, "Failed to write pid file for postfix '{}', path='{}', err={}", p, pid_path,
             w.error().message);
  co_return std::move(acceptor);
}

}  // namespace ipc
