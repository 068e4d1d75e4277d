#pragma once
// The content of a classic menu item: a label (in the enabled or the greyed style), for
// entries a flat button of their own and for switches a check box after the label. The view
// draws it and reports presses; the entry that made it keeps it up to date.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "ui_remote/menu_content.hpp"
#include "ui_remote/popup_placement.hpp"

namespace ui_remote {

class MenuItemContent : public QObject {
  Q_OBJECT
  // "label" (the item's own tap), "button" or "switch" (their own press).
  Q_PROPERTY(QString kind READ kind CONSTANT)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(bool greyed READ greyed NOTIFY changed)
  Q_PROPERTY(bool pressable READ pressable NOTIFY changed)
  Q_PROPERTY(bool hasCheck READ hasCheck CONSTANT)
  Q_PROPERTY(bool checked READ checked NOTIFY changed)
  Q_PROPERTY(bool checkEnabled READ checkEnabled NOTIFY changed)
  // -1: as wide as the label needs.
  Q_PROPERTY(double boxWidth READ boxWidth CONSTANT)
  Q_PROPERTY(double padLeft READ padLeft CONSTANT)
  Q_PROPERTY(double padRight READ padRight CONSTANT)
  Q_PROPERTY(double padTop READ padTop CONSTANT)
  Q_PROPERTY(double padBottom READ padBottom CONSTANT)
  // A button of its own after the label ("": none): its icon's name and scale.
  Q_PROPERTY(QString trailingIcon READ trailingIcon CONSTANT)
  Q_PROPERTY(double trailingScale READ trailingScale CONSTANT)
 public:
  // The classic label styles: the theme's colour, or grey; both 14, weight 400.
  static constexpr QRgb kGreyed = 0xFF9E9E9E;
  static MenuTextStyle enabledStyle() { return {}; }
  static MenuTextStyle greyedStyle() { return {QColor::fromRgba(kGreyed), 14, 400}; }

  MenuItemContent(QString kind, bool hasCheck, std::optional<double> boxWidth, Insets padding);

  const QString& kind() const { return kind_; }
  const QString& text() const { return text_; }
  bool greyed() const { return greyed_; }
  bool pressable() const { return pressable_; }
  bool hasCheck() const { return has_check_; }
  bool checked() const { return checked_; }
  bool checkEnabled() const { return check_enabled_; }
  double boxWidth() const { return box_width_; }
  double padLeft() const { return padding_.left; }
  double padRight() const { return padding_.right; }
  double padTop() const { return padding_.top; }
  double padBottom() const { return padding_.bottom; }
  const QString& trailingIcon() const { return trailing_icon_; }
  double trailingScale() const { return trailing_scale_; }
  // Before the view reads it.
  void setTrailing(QString icon, double scale) {
    trailing_icon_ = std::move(icon);
    trailing_scale_ = scale;
  }

  struct State {
    QString text;
    bool greyed = false, pressable = false, checked = false, checkEnabled = false;
    bool operator==(const State&) const = default;
  };
  void set(const State& s);

  // The row's own press (buttons and switches; ignored while not pressable).
  std::function<void()> onPress;
  // The check box's new value (switches; ignored while the check box is disabled).
  std::function<void(bool)> onCheck;
  // The trailing button's press (ignored while not pressable).
  std::function<void()> onTrailing;
  Q_INVOKABLE void press();
  Q_INVOKABLE void pressTrailing();
  Q_INVOKABLE void check(bool on);

 signals:
  void changed();

 private:
  QString kind_;
  bool has_check_;
  double box_width_;
  Insets padding_;
  QString text_;
  bool greyed_ = false, pressable_ = false, checked_ = false, check_enabled_ = false;
  QString trailing_icon_;
  double trailing_scale_ = 1.0;
};

}  // namespace ui_remote
