#pragma once
// The colour picker's wheel: hue around the circle, saturation from the centre out, at the
// given value; a ring marks the colour. `colorAt` answers the colour under a point.
#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace ui_peers {

class HsvWheel : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
 public:
  explicit HsvWheel(QQuickItem* parent = nullptr);
  QColor color() const { return color_; }
  void setColor(const QColor& c);
  // The colour at a point of the item, at the colour's value: the nearest on the rim when
  // the point lies outside the wheel.
  Q_INVOKABLE QColor colorAt(QPointF p) const;
  // Where a colour sits on the wheel.
  QPointF pointOf(const QColor& c) const;
  void paint(QPainter* painter) override;

 signals:
  void colorChanged();

 private:
  double radius() const { return std::min(width(), height()) / 2 - 2; }
  QPointF centre() const { return {width() / 2, height() / 2}; }
  QColor color_ = Qt::red;
};

}  // namespace ui_peers
