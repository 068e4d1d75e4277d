#pragma once
// The target of this library's log lines.
#include <string_view>

namespace ui_terminal {
inline constexpr std::string_view kLogTarget = "ui_terminal";
}  // namespace ui_terminal
