#pragma once
// The target of this library's log lines.
#include <string_view>

namespace ui_peers {
inline constexpr std::string_view kLogTarget = "ui_peers";
}  // namespace ui_peers
