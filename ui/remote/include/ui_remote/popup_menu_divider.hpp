#pragma once
// A horizontal line across the menu, `height` high with the line in its middle.
#include "ui_remote/popup_menu_entry.hpp"

namespace ui_remote {

class PopupMenuDivider : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(double height READ height CONSTANT)
 public:
  static constexpr double kDefaultHeight = 16;
  explicit PopupMenuDivider(double height = kDefaultHeight) : PopupMenuEntry(QStringLiteral("divider")), height_(height) {}
  double height() const { return height_; }

 private:
  double height_;
};

}  // namespace ui_remote
