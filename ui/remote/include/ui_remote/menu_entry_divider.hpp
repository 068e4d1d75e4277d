#pragma once
// A divider between groups of entries: the classic divider of the config's height, or the
// product one.
#include "ui_remote/menu_entry_base.hpp"

namespace ui_remote {

class MenuEntryDivider : public MenuEntryBase {
  Q_OBJECT
 public:
  MenuEntryDivider() : MenuEntryBase(Options{}) {}
  PopupMenuEntries build(MenuNavigator& navigator, const MenuConfig& config) override;
};

}  // namespace ui_remote
