/*
 * Builds a clickable menu row in one of two looks and runs its action. In the classic look the
 * row's callbacks lead back to press() and pressTrailing(); the product look is built elsewhere
 * from the same entry. Both presses take the dismiss step first, so a dismissing entry has popped
 * its menu before its action starts.
 */
#include "ui_remote/menu_entry_button.hpp"

#include <QPointer>

#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/menu_navigator.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/vqk_menu_entries.hpp"
#include "ui_remote/vqk_menu_icons.hpp"

namespace ui_remote {

MenuEntryButton::MenuEntryButton(ChildBuilder child, std::function<void()> action, Options options, ButtonOptions button)
    : MenuEntryBase(std::move(options)),
      child_(std::move(child)),
      action_(std::move(action)),
      padding_(button.padding),
      trailing_(std::move(button.trailing)),
      destructive_(button.destructive) {}

std::shared_ptr<MenuEntryButton> MenuEntryButton::text(const QString& label, std::function<void()> action,
                                                       Options options, ButtonOptions button) {
  return std::make_shared<MenuEntryButton>(
      [label](const MenuTextStyle& style) { return MenuContent::plain(label, style); }, std::move(action),
      std::move(options), button);
}

void MenuEntryButton::press(MenuNavigator* navigator) {
  // The entry may be dropped with the menu the dismiss step closes.
  auto keep = shared_from_this();
  // A null navigator only skips the dismissal; the action below still runs.
  dismissStep(navigator);
  if (action_) action_();
}

void MenuEntryButton::pressTrailing(MenuNavigator* navigator) {
  // Enabled is checked here for the trailing button, while press() has no such check of its own.
  if (!trailing_ || !trailing_->onPressed || !isEnabled()) return;
  auto keep = shared_from_this();
  auto run = trailing_->onPressed;
  dismissStep(navigator);
  run();
}

PopupMenuEntries MenuEntryButton::build(MenuNavigator& navigator, const MenuConfig& config) {
  if (config.product) return vqkButtonEntries(*this, navigator);
  const auto& enabled = ensureEnabled();
  auto* content = new MenuItemContent(QStringLiteral("button"), false, config.boxWidth, padding_.value_or(Insets{}));
  auto self = std::static_pointer_cast<MenuEntryButton>(shared_from_this());
  // The callbacks may run after the navigator is destroyed; the guarded pointer then gives null,
  // which dismissStep() accepts.
  QPointer<MenuNavigator> nav(&navigator);
  content->onPress = [self, nav] { self->press(nav.data()); };
  if (trailing_) {
    content->setTrailing(trailing_->icon, trailing_->scale);
    content->onTrailing = [self, nav] { self->pressTrailing(nav.data()); };
  }
  // Capturing the raw this relies on onPress, which holds the entry for as long as the content
  // keeps that callback.
  const auto update = [this, content, enabled] {
    const bool on = enabled->value();
    const MenuContent c = child_ ? child_(on ? MenuItemContent::enabledStyle() : MenuItemContent::greyedStyle())
                                 : MenuContent{};
    content->set({vqkMenuLabelOf(c).value_or(QString()), !on, on, false, false});
  };
  update();
  // With content as the context object, the connection ends when the content is destroyed.
  QObject::connect(enabled.get(), &ui_core::ObservableBool::changed, content, update);
  PopupMenuEntries out;
  out.push_back(std::make_unique<PopupMenuItem>(&navigator, nullptr, Insets{}, content));
  return out;
}

}  // namespace ui_remote
