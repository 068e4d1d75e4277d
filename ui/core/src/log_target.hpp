#pragma once
// The log target of every file of the UI core.
#include <string_view>

namespace ui_core {
inline constexpr std::string_view kLogTarget = "ui_core";
}
