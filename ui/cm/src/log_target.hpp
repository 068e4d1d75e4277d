#pragma once
// The target of this library's log lines.
#include <string_view>

namespace ui_cm {
inline constexpr std::string_view kLogTarget = "ui_cm";
}  // namespace ui_cm
