#pragma once
// The log target of every file of the remote desktop window's library.
#include <string_view>

namespace ui_remote {
inline constexpr std::string_view kLogTarget = "ui_remote";
}
