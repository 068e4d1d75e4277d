#pragma once
#include <string_view>

namespace jvq_webrtc {

// The log target of this library's messages.
inline constexpr std::string_view kTarget = "jvq_common::webrtc";

}  // namespace jvq_webrtc
