#pragma once
#include <cstddef>

namespace ipc {

// The log target of this library's messages.
inline constexpr const char* kTarget = "libcorvella::ipc";
// The log target of the file-system checks around the socket directory.
inline constexpr const char* kFsTarget = "libcorvella::ipc::ipc_fs";
// The socket address holds 104 bytes on the platform, the terminating NUL included.
inline constexpr std::size_t kMaxSocketPath = 103;

}  // namespace ipc
