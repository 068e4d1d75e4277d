#pragma once
// The log target of every file of the window models.
#include <string_view>

namespace ui_models {
inline constexpr std::string_view kLogTarget = "ui_models";
}
