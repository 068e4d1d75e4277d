/*
 * Builds a single divider item for the chosen look; the configured height is passed on only in the
 * classic one.
 */
#include "ui_remote/menu_entry_divider.hpp"

#include "ui_remote/popup_menu_divider.hpp"
#include "ui_remote/vqk_menu_divider.hpp"

namespace ui_remote {

PopupMenuEntries MenuEntryDivider::build(MenuNavigator&, const MenuConfig& config) {
  PopupMenuEntries out;
  if (config.product)
    out.push_back(std::make_unique<VqkMenuDivider>());
  else
    out.push_back(std::make_unique<PopupMenuDivider>(config.dividerHeight));
  return out;
}

}  // namespace ui_remote
