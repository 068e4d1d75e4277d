#pragma once
// How a menu's entries build: the classic divider's height, the classic entries' width
// when one is given, and whether they build the product look.
#include <optional>

namespace ui_remote {

struct MenuConfig {
  double dividerHeight = 12;
  std::optional<double> boxWidth;
  bool product = false;
};

}  // namespace ui_remote
