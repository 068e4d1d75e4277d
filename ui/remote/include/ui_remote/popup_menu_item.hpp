#pragma once
// One item of a popup menu: its content in a box at least 20 high, padded (16 left and
// right unless given). Tapping runs the tap action, when there is one, then closes the
// menu with no value. Content with a press of its own (an entry's button) takes the taps.
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/popup_menu_entry.hpp"
#include "ui_remote/popup_placement.hpp"

namespace ui_remote {

class MenuNavigator;

class PopupMenuItem : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(ui_remote::MenuItemContent* content READ content CONSTANT)
  Q_PROPERTY(double padLeft READ padLeft CONSTANT)
  Q_PROPERTY(double padRight READ padRight CONSTANT)
  Q_PROPERTY(double padTop READ padTop CONSTANT)
  Q_PROPERTY(double padBottom READ padBottom CONSTANT)
 public:
  static constexpr double kMinHeight = 20;
  static constexpr Insets kDefaultPadding{16, 0, 16, 0};
  // `content`: made a child of the item; null for a label-less item.
  PopupMenuItem(MenuNavigator* navigator, std::function<void()> onTap, std::optional<Insets> padding,
                MenuItemContent* content);
  // An item showing `label` as plain text.
  static std::unique_ptr<PopupMenuItem> label(MenuNavigator* navigator, const QString& label, std::function<void()> onTap,
                                              std::optional<Insets> padding = std::nullopt);

  MenuItemContent* content() const { return content_; }
  double padLeft() const { return padding_.left; }
  double padRight() const { return padding_.right; }
  double padTop() const { return padding_.top; }
  double padBottom() const { return padding_.bottom; }
  Q_INVOKABLE void tap();
  // A label is always pressable; content with a press of its own while that is.
  bool usable() const override;
  // The content's own press when it has one, else the item's tap.
  void use() override;

 private:
  bool ownPress() const { return content_ && content_->kind() != QLatin1String("label"); }

  QPointer<MenuNavigator> navigator_;
  std::function<void()> on_tap_;
  Insets padding_;
  MenuItemContent* content_;
};

}  // namespace ui_remote
