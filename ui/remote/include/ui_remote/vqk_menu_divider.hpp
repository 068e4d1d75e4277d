#pragma once
// A product-look divider: a 0.5-high line in the menu separator colour, 12 in from the
// sides and 6 above and below.
#include "ui_remote/popup_menu_entry.hpp"

namespace ui_remote {

class VqkMenuDivider : public PopupMenuEntry {
  Q_OBJECT
 public:
  static constexpr double kLine = 0.5, kMarginX = 12, kMarginY = 6;
  VqkMenuDivider() : PopupMenuEntry(QStringLiteral("vqkDivider")) {}
};

}  // namespace ui_remote
