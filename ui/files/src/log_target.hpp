#pragma once
// The target of this library's log lines.
#include <string_view>

namespace ui_files {
inline constexpr std::string_view kLogTarget = "ui_files";
}  // namespace ui_files
