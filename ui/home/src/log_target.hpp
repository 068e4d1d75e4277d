#pragma once
// The log target of every file of the home page.
#include <string_view>

namespace ui_home {
inline constexpr std::string_view kLogTarget = "ui_home";
}
