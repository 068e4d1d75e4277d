#pragma once
#include <string_view>

namespace core_standin {

// The log target of this library's messages.
inline constexpr std::string_view kTarget = "core_standin";

}  // namespace core_standin
