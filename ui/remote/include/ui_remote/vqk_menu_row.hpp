#pragma once
// A product-look menu row: the label its builder makes (in the product menu text style),
// enabled as its observable says (greyed to 35% and deaf while off), an optional check
// slot, a red label when destructive, and the icon its label's words pick at the end (or a
// trailing button of its own in that place). The label is made again whenever `enabled`
// signals, so a label that follows a flag is poked through it.
#include <QColor>
#include <QString>

#include <functional>
#include <memory>

#include "ui_core/shared_state.hpp"
#include "ui_remote/menu_content.hpp"
#include "ui_remote/popup_menu_entry.hpp"

namespace ui_remote {

class VqkMenuRow : public PopupMenuEntry {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
  Q_PROPERTY(bool hasCheck READ hasCheck CONSTANT)
  Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
  Q_PROPERTY(bool destructive READ destructive CONSTANT)
  // The icon's name ("" for none) and size.
  Q_PROPERTY(QString icon READ icon NOTIFY textChanged)
  Q_PROPERTY(double iconSize READ iconSize NOTIFY textChanged)
  // The icon is a button of its own (tapTrailing), not the label's picture.
  Q_PROPERTY(bool trailing READ hasTrailing CONSTANT)
 public:
  static constexpr double kHeight = 32;
  // A trailing button's icon at scale 1.
  static constexpr double kTrailingIconSize = 20;
  static constexpr double kDisabledOpacity = 0.35;
  static constexpr QRgb kCheckColor = 0xFF007AFF;
  using LabelBuilder = std::function<MenuContent(const MenuTextStyle&)>;

  // `checked` null: no check slot. `enabled` must not be null.
  VqkMenuRow(LabelBuilder label, std::shared_ptr<ui_core::ObservableBool> enabled, std::function<void()> onTap,
             std::shared_ptr<ui_core::ObservableBool> checked, bool destructive);

  // The product menu text style (its colour is the view's, by the brightness).
  static MenuTextStyle textStyle() { return {std::nullopt, 13.5, 400}; }

  const QString& text() const { return text_; }
  bool enabled() const { return enabled_->value(); }
  bool hasCheck() const { return checked_ != nullptr; }
  bool checked() const { return checked_ && checked_->value(); }
  bool destructive() const { return destructive_; }
  const QString& icon() const { return icon_; }
  double iconSize() const { return icon_size_; }
  bool hasTrailing() const { return static_cast<bool>(on_trailing_); }
  // Before the view reads it: the icon `icon` at `scale` of its size, pressed on its own.
  void setTrailing(const QString& icon, double scale, std::function<void()> onPressed);
  // Runs the tap action while enabled.
  Q_INVOKABLE void tap();
  // Runs the trailing button's action while enabled.
  Q_INVOKABLE void tapTrailing();
  bool usable() const override { return enabled(); }
  void use() override { tap(); }

 signals:
  void enabledChanged();
  void checkedChanged();
  void textChanged();

 private:
  void relabel();
  LabelBuilder label_;
  std::function<void()> on_trailing_;
  std::shared_ptr<ui_core::ObservableBool> enabled_;
  std::function<void()> on_tap_;
  std::shared_ptr<ui_core::ObservableBool> checked_;
  bool destructive_;
  QString text_;
  QString icon_;
  double icon_size_ = 0;
};

}  // namespace ui_remote
