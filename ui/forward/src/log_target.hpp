#pragma once
// The target of this library's log lines.
#include <string_view>

namespace ui_forward {
inline constexpr std::string_view kLogTarget = "ui_forward";
}  // namespace ui_forward
