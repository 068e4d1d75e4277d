#include "ui_remote/popup_menu_item.hpp"

#include "ui_remote/menu_navigator.hpp"

namespace ui_remote {

PopupMenuItem::PopupMenuItem(MenuNavigator* navigator, std::function<void()> onTap, std::optional<Insets> padding,
                             MenuItemContent* content)
    : PopupMenuEntry(QStringLiteral("item")),
      navigator_(navigator),
      on_tap_(std::move(onTap)),
      padding_(padding.value_or(kDefaultPadding)),
      content_(content) {
  if (content_) content_->setParent(this);
}

std::unique_ptr<PopupMenuItem> PopupMenuItem::label(MenuNavigator* navigator, const QString& label,
                                                    std::function<void()> onTap, std::optional<Insets> padding) {
  auto* content = new MenuItemContent(QStringLiteral("label"), false, std::nullopt, Insets{});
  content->set({label, false, false, false, false});
  return std::make_unique<PopupMenuItem>(navigator, std::move(onTap), padding, content);
}

void PopupMenuItem::tap() {
  // The navigator is held before the action runs: the action may close the window's menus.
  QPointer<MenuNavigator> navigator = navigator_;
  if (on_tap_) on_tap_();
  if (navigator && navigator->canPop()) navigator->pop();
}

bool PopupMenuItem::usable() const { return !ownPress() || content_->pressable(); }

void PopupMenuItem::use() {
  if (!ownPress())
    tap();
  else if (content_->pressable())
    content_->press();
}

}  // namespace ui_remote
