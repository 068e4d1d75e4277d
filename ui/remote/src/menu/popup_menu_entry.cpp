#include "ui_remote/popup_menu_entry.hpp"

namespace ui_remote {

PopupMenuEntry::~PopupMenuEntry() = default;

void PopupMenuEntry::menuClosed() {
  if (closed_) return;
  closed_ = true;
  if (onMenuClosed) onMenuClosed();
}

}  // namespace ui_remote
