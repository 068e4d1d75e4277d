#pragma once
// The log target of every file of the shell.
#include <string_view>

namespace ui_shell {
inline constexpr std::string_view kLogTarget = "ui_shell";
}
