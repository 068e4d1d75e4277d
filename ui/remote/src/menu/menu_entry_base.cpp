/*
 * Holds what the menu entries share: an enabled observable made on first need, the step that
 * closes the menu on a click, and the flattening of entries into one item list.
 */
#include "ui_remote/menu_entry_base.hpp"

#include "ui_remote/menu_navigator.hpp"

namespace ui_remote {

MenuEntryBase::MenuEntryBase(Options options)
    : dismiss_on_clicked_(options.dismissOnClicked),
      dismiss_callback_(std::move(options.dismissCallback)),
      enabled_(std::move(options.enabled)) {}

const std::shared_ptr<ui_core::ObservableBool>& MenuEntryBase::ensureEnabled() {
  if (!enabled_) enabled_ = std::make_shared<ui_core::ObservableBool>(true);
  return enabled_;
}

void MenuEntryBase::dismissStep(MenuNavigator* navigator) {
  // The callback depends on a pop having been made: with no menu left to close, neither happens.
  if (!dismiss_on_clicked_ || !navigator || !navigator->canPop()) return;
  navigator->pop();
  if (dismiss_callback_) dismiss_callback_();
}

PopupMenuEntries buildMenuEntries(const MenuEntries& entries, MenuNavigator& navigator, const MenuConfig& config) {
  PopupMenuEntries out;
  for (const auto& e : entries) {
    if (!e) continue;
    for (auto& item : e->build(navigator, config)) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace ui_remote
