#pragma once
#include <string_view>

namespace app_core {

// The log target of this library's messages: the name the app's logs have always carried
// for them.
inline constexpr std::string_view kTarget = "core_standin";

}  // namespace app_core
