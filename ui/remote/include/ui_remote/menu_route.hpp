#pragma once
// One open popup menu: where it opens, its items and the card's options. It closes with a
// value (items close it with none), by a click outside it, or when its window's navigator
// removes it; its future completes then, once. The card shows and goes at once.
#include <QColor>
#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QPromise>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

#include "ui_remote/popup_menu.hpp"
#include "ui_remote/popup_placement.hpp"

namespace ui_remote {

class MenuNavigator;

// The card's outline.
struct MenuShape {
  double radius = 4;
  std::optional<QColor> border;
  double borderWidth = 0;
};

struct MenuConstraints {
  double minWidth = 0, maxWidth = -1, minHeight = 0, maxHeight = -1;  // -1: none
};

struct MenuOptions {
  std::optional<QColor> color;
  std::optional<MenuConstraints> constraints;
  std::optional<double> elevation;
  std::optional<Insets> menuPadding;
  std::optional<QString> semanticLabel;  // accepted, not used
  std::optional<MenuShape> shape;
};

// What the screens that open menus pass: in the product look elevation 16, the product
// background and outline, at least 200 wide and 6 of padding all round; in the classic
// look only an elevation.
MenuOptions productMenuOptions(bool dark);
MenuOptions classicMenuOptions(double elevation = 8);

class MenuRoute : public QObject {
  Q_OBJECT
  Q_PROPERTY(ui_remote::PopupMenu* body READ body CONSTANT)
  Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
  Q_PROPERTY(double elevation READ elevation CONSTANT)
  Q_PROPERTY(bool hasColor READ hasColor CONSTANT)
  Q_PROPERTY(QColor color READ color CONSTANT)
  Q_PROPERTY(double radius READ radius CONSTANT)
  Q_PROPERTY(bool hasBorder READ hasBorder CONSTANT)
  Q_PROPERTY(QColor borderColor READ borderColor CONSTANT)
  Q_PROPERTY(double borderWidth READ borderWidth CONSTANT)
  Q_PROPERTY(double minWidth READ minWidth CONSTANT)
  Q_PROPERTY(double maxWidth READ maxWidth CONSTANT)
  Q_PROPERTY(double padLeft READ padLeft CONSTANT)
  Q_PROPERTY(double padTop READ padTop CONSTANT)
  Q_PROPERTY(double padRight READ padRight CONSTANT)
  Q_PROPERTY(double padBottom READ padBottom CONSTANT)
 public:
  static constexpr double kDefaultElevation = 8;
  static constexpr double kDefaultRadius = 4;
  static constexpr Insets kDefaultPadding{0, 8, 0, 8};

  MenuRoute(MenuNavigator& navigator, PopupMenuEntries items, RelativeRect position, MenuOptions options);
  ~MenuRoute() override;

  // Puts the menu on top of its navigator.
  void open();
  QFuture<QVariant> future() { return promise_.future(); }

  PopupMenu* body() const { return body_; }
  bool isOpen() const { return open_; }
  const RelativeRect& position() const { return position_; }
  const MenuOptions& options() const { return options_; }
  double elevation() const { return options_.elevation.value_or(kDefaultElevation); }
  bool hasColor() const { return options_.color.has_value(); }
  QColor color() const { return options_.color.value_or(QColor()); }
  double radius() const { return options_.shape ? options_.shape->radius : kDefaultRadius; }
  bool hasBorder() const { return options_.shape && options_.shape->border; }
  QColor borderColor() const { return hasBorder() ? *options_.shape->border : QColor(); }
  double borderWidth() const { return hasBorder() ? options_.shape->borderWidth : 0; }
  double minWidth() const { return options_.constraints ? options_.constraints->minWidth : 0; }
  double maxWidth() const { return options_.constraints ? options_.constraints->maxWidth : -1; }
  Insets padding() const { return options_.menuPadding.value_or(kDefaultPadding); }
  double padLeft() const { return padding().left; }
  double padTop() const { return padding().top; }
  double padRight() const { return padding().right; }
  double padBottom() const { return padding().bottom; }

  // The card's top-left corner in a window of `window` for a card of `card`.
  Q_INVOKABLE QPointF place(const QSizeF& window, const QSizeF& card, bool rightToLeft) const;
  // Closes the menu with `value` (an invalid one for none); later calls do nothing.
  Q_INVOKABLE void close(const QVariant& value = QVariant());
  // A click outside the card.
  Q_INVOKABLE void dismiss() { close(); }
  // The pointer moved over the items, in window coordinates.
  Q_INVOKABLE void hover(QPointF windowPosition) { emit hovered(windowPosition); }

 signals:
  void openChanged();
  void hovered(QPointF windowPosition);

 private:
  QPointer<MenuNavigator> navigator_;
  PopupMenu* body_;
  RelativeRect position_;
  MenuOptions options_;
  QPromise<QVariant> promise_;
  bool open_ = false, done_ = false;
};

}  // namespace ui_remote
