#pragma once
namespace client {

// The log target of this library's messages.
inline constexpr const char* kTarget = "libcorvella::client";
// The UDP preparation and punching log under the rendezvous helpers' target.
inline constexpr const char* kCommonTarget = "libcorvella::common";

}  // namespace client
