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

#include "jvq_common/error.hpp"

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
jvq_common::Result<void> ipc_scrub_parent_dir(int dir_fd, std::string_view dir,
                                              std::string_view name);

// The parts of the listener set-up, exposed for their tests.
namespace listener_detail {
// Result of securing the socket directory: whether its owner or mode was repaired.
jvq_common::Result<bool> secure_socket_dir(std::string_view postfix, const std::string& dir);
// The pid in the text of a pid file: trimmed, optional "+", digits, not 0.
std::optional<std::uint32_t> parse_pid_text(std::string_view text);
// Reads the pid file without following a link; nullopt on any failure.
std::optional<std::uint32_t> read_pid_file(const std::string& path);
// Writes this process's pid; the error names the failed step.
jvq_common::Result<void> write_pid_file(const std::string& path);
// Whether `pid` runs under the same process name as this process.
bool same_process_name(std::uint32_t pid);
}  // namespace listener_detail

}  // namespace ipc
