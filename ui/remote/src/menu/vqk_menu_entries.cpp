#include "ui_remote/vqk_menu_entries.hpp"

#include <QPointer>

#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_switch_base.hpp"
#include "ui_remote/menu_navigator.hpp"
#include "ui_remote/vqk_menu_row.hpp"

namespace ui_remote {

PopupMenuEntries vqkSwitchEntries(MenuEntrySwitchBase& entry, MenuNavigator& navigator) {
  auto self = std::static_pointer_cast<MenuEntrySwitchBase>(entry.shared_from_this());
  auto enabled = entry.enabled() ? entry.enabled() : std::make_shared<ui_core::ObservableBool>(true);
  QPointer<MenuNavigator> nav(&navigator);
  PopupMenuEntries out;
  out.push_back(std::make_unique<VqkMenuRow>(
      [text = entry.text()](const MenuTextStyle& style) { return MenuContent::plain(text, style); }, enabled,
      [self, nav] { self->pressRow(nav.data()); }, entry.currentValue(), false));
  return out;
}

PopupMenuEntries vqkButtonEntries(MenuEntryButton& entry, MenuNavigator& navigator) {
  auto self = std::static_pointer_cast<MenuEntryButton>(entry.shared_from_this());
  QPointer<MenuNavigator> nav(&navigator);
  auto row = std::make_unique<VqkMenuRow>(entry.childBuilder(), entry.ensureEnabled(),
                                          [self, nav] { self->press(nav.data()); }, nullptr, entry.destructive());
  if (const auto& t = entry.trailing())
    row->setTrailing(t->icon, t->scale, [self, nav] { self->pressTrailing(nav.data()); });
  PopupMenuEntries out;
  out.push_back(std::move(row));
  return out;
}

}  // namespace ui_remote
