#pragma once
// Who is on the other end of a local connection, and whether a channel admits it.
//
// A protected channel ("_service", "_uinput_*") admits a peer running as root or as the
// console owner whose executable is the server's own file (or, on "_service", a sibling
// in the same directory named like the application or "service"). Every other channel
// admits only the server's own user and root.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/connection.hpp"
#include "jvq_common/base/error.hpp"

namespace ipc {

// The owner of the console device (links followed); nothing when it cannot be read.
std::optional<std::uint32_t> console_owner_uid(const std::filesystem::path& device);

// The canonical path of the executable of process `pid`.
[[nodiscard]] jvq_common::Result<std::string> peer_exe_path(std::int32_t pid);

// The canonical executable of the process that holds the other end of `conn`. The
// process is pinned by a pidfd from the socket (SO_PEERPIDFD, else pidfd_open on the
// SO_PEERCRED pid) and must still be alive after its executable was read, so that a
// recycled pid cannot lend its executable to a departed peer. `postfix` only names the
// channel in the error of a peer without a pid.
[[nodiscard]] jvq_common::Result<std::string> peer_executable(const IpcConnection& conn,
                                                              std::string_view postfix);

// The canonical path of this process's executable.
[[nodiscard]] jvq_common::Result<std::string> current_exe_path();

// Same path component by component, or the same device and inode.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

struct PeerAuthOptions {
  // The file whose owner is the console user.
  std::filesystem::path console_device = "/dev/console";
};

// Decides whether the peer of a new connection on `postfix` may talk; a refusal is
// logged (on a protected channel one line per 5 seconds for both rules together, with
// a count).
bool authorize_ipc_peer(const IpcConnection& conn, std::string_view postfix,
                        const PeerAuthOptions& options);

// "Some(N)" or "None", as peer ids are written in log lines.
std::string optional_form(const std::optional<std::int64_t>& v);

}  // namespace ipc
