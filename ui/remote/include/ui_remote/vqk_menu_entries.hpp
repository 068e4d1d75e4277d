#pragma once
// The product look of the menu entries: each entry becomes one VqkMenuRow.
#include "ui_remote/popup_menu.hpp"

namespace ui_remote {

class MenuEntryButton;
class MenuEntrySwitchBase;
class MenuNavigator;

// The label of the entry's text, the entry's `enabled` (a new true one when it has none,
// the entry left as it is), the switch's tap, its current value as the check mark.
PopupMenuEntries vqkSwitchEntries(MenuEntrySwitchBase& entry, MenuNavigator& navigator);
// The entry's child builder, its `enabled` (made true and kept on the entry when it has
// none), its press, its destructive flag; no check slot.
PopupMenuEntries vqkButtonEntries(MenuEntryButton& entry, MenuNavigator& navigator);

}  // namespace ui_remote
