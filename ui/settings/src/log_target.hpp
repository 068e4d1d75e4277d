#pragma once
// The target of this library's log lines.
#include <string_view>

namespace ui_settings {
inline constexpr std::string_view kLogTarget = "ui_settings";
}  // namespace ui_settings
