/*
 * Builds the row of a switch and turns presses into setOption() calls, which the derived classes
 * carry out. The row asks for the negation of the current value, the check box for the value it
 * was given. Neither changes the display directly: the classic row redraws when the value's
 * observable changes.
 */
#include "ui_remote/menu_entry_switch_base.hpp"

#include <QPointer>

#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/menu_navigator.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/vqk_menu_entries.hpp"

namespace ui_remote {

MenuEntrySwitchBase::MenuEntrySwitchBase(QString text, Options options, std::optional<Insets> padding)
    : MenuEntryBase(std::move(options)), text_(std::move(text)), padding_(padding) {}

void MenuEntrySwitchBase::pressRow(MenuNavigator* navigator) {
  // Keeps the entry alive through the dismiss step, which may drop the menu holding it.
  auto keep = shared_from_this();
  dismissStep(navigator);
  setOption(!currentValue()->value());
}

void MenuEntrySwitchBase::pressCheck(MenuNavigator* navigator, std::optional<bool> value) {
  auto keep = shared_from_this();
  dismissStep(navigator);
  setOption(value);
}

PopupMenuEntries MenuEntrySwitchBase::build(MenuNavigator& navigator, const MenuConfig& config) {
  // An entry can be built again after its menu closed; without this reset, getter answers would
  // still be dropped.
  menu_closed_ = false;
  PopupMenuEntries out =
      config.product ? vqkSwitchEntries(*this, navigator) : PopupMenuEntries{};
  if (!config.product) {
    auto* content = new MenuItemContent(QStringLiteral("switch"), true, config.boxWidth, padding_.value_or(Insets{}));
    auto self = std::static_pointer_cast<MenuEntrySwitchBase>(shared_from_this());
    QPointer<MenuNavigator> nav(&navigator);
    content->onPress = [self, nav] { self->pressRow(nav.data()); };
    content->onCheck = [self, nav](bool on) { self->pressCheck(nav.data(), on); };
    // The label keeps the enabled style it was first built with; the row and the check box
    // follow `enabled`.
    const auto update = [this, content] {
      const bool on = isEnabled();
      content->set({text_, false, on, currentValue()->value(), on});
    };
    update();
    // Unlike the button, a switch makes no observable of its own here, so enabled() may be null.
    if (enabled()) QObject::connect(enabled().get(), &ui_core::ObservableBool::changed, content, update);
    QObject::connect(currentValue().get(), &ui_core::ObservableBool::changed, content, update);
    out.push_back(std::make_unique<PopupMenuItem>(&navigator, nullptr, Insets{}, content));
  }
  // Once this menu is gone, late answers of the getter are no longer stored.
  for (auto& item : out) item->onMenuClosed = [this] { menu_closed_ = true; };
  return out;
}

}  // namespace ui_remote
