#pragma once
// The listening socket of one IPC channel and the safe place it lives in: the socket
// directory with its owner and mode, stale entries removed without following links, a
// live server left alone, and a pid file beside the socket.
//
// Owners and modes: a protected postfix ("_service", "_uinput_*") gets a directory of
// mode 0711 owned by the effective user (root moves it to uid 0) and a socket of mode
// 0666; any other postfix a 0700 directory and a 0600 socket. The pid file is 0600.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/fs.hpp"

namespace ipc {

namespace asio = boost::asio;
using IpcAcceptor = asio::local::stream_protocol::acceptor;

inline constexpr int kListenBacklog = 1024;
inline constexpr std::uint64_t kProbeTimeoutMs = 1000;

// Secures the directory, removes stale entries unless a live server answers, binds,
// listens, sets the socket mode and writes the pid file (best effort).
asio::awaitable<jvq_common::Result<IpcAcceptor>> ipc_bind_listener(std::string postfix);

// Whether a server answers on the postfix's socket: for "_service" it must run as root
// and answer a settings request with its settings; for any other postfix a connect
// that passes the client's checks is enough. Never fails.
asio::awaitable<bool> probe_live_ipc_server(std::string postfix);

// Removes the single entry `name` of the directory open as `dir_fd` (an empty
// directory, or anything else itself, a symbolic link included), never following a
// link. A missing entry is success. `dir` only names the directory in messages.
[[nodiscard]] jvq_common::Result<void> ipc_scrub_parent_dir(int dir_fd, std::string_view dir,
                                                            std::string_view name);

// The parts of the listener set-up, exposed for their tests.
namespace listener_detail {
// The socket directory, open without following links, owner and type checked on the
// descriptor; every later step (stale entries, bind, socket mode, pid file) goes
// through it, so a name swapped in /tmp meanwhile is never acted on.
struct SocketDir {
  jvq_common::fs::UniqueFd fd;
  // Its owner or mode had to be repaired: whoever had it may have left entries.
  bool repaired = false;
};
// Opens the socket directory of `postfix` at `dir`, creating it when missing.
// Root on a protected postfix adopts only a directory that root owns: a link, a file
// or another user's directory at that name is removed or moved aside (never
// followed, never chowned) and a fresh directory takes its place. When the entry at the
// name kept being replaced meanwhile, the error carries `NameContested`: another try
// may win, since nobody but root can move root's directory once it is there.
struct NameContested {};
[[nodiscard]] jvq_common::Result<SocketDir> open_socket_dir(std::string_view postfix,
                                                            const std::string& dir);
// The pid in the text of a pid file: trimmed, optional "+", digits, not 0.
std::optional<std::uint32_t> parse_pid_text(std::string_view text);
// Reads the pid file `name` of the directory `dir_fd` without following a link;
// nullopt on any failure.
std::optional<std::uint32_t> read_pid_file_at(int dir_fd, const std::string& name);
// The same by path (its parent opened without following a link).
std::optional<std::uint32_t> read_pid_file(const std::string& path);
// Writes this process's pid into `name` of `dir_fd`; `path` names it in messages.
// With `replace_untrusted`, an entry there that is not a regular file of this user
// (a link, a directory, another user's file) is removed first instead of failing.
[[nodiscard]] jvq_common::Result<void> write_pid_file_at(int dir_fd, const std::string& name,
                                                         const std::string& path,
                                                         bool replace_untrusted);
// The same by path, never replacing anything.
[[nodiscard]] jvq_common::Result<void> write_pid_file(const std::string& path);
// Whether `pid` runs under the same process name as this process.
bool same_process_name(std::uint32_t pid);
}  // namespace listener_detail

}  // namespace ipc
