#pragma once
// The log target of every file of the app's entry library.
#include <string_view>

namespace ui_app {
inline constexpr std::string_view kLogTarget = "ui_app";
}
