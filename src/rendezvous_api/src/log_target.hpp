#pragma once
namespace rendezvous_api {

// The log target of this library's messages.
inline constexpr const char* kTarget = "libcorvella::common";

}  // namespace rendezvous_api
