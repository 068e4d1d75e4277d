#pragma once
namespace ipc {

// The log target of this library's messages.
inline constexpr const char* kTarget = "libcorvella::ipc";

}  // namespace ipc
