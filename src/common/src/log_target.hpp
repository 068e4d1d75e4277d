#pragma once
namespace common {

// The log target of this library's messages.
inline constexpr const char* kTarget = "libcorvella::common";

}  // namespace common
