#pragma once
#include <string_view>

namespace app_core {

// The log target of this library's messages.
inline constexpr std::string_view kTarget = "app_core";

}  // namespace app_core
