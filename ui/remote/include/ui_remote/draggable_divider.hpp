#pragma once
// A thin vertical line between two resizable columns, dragged sideways: 1 wide, padded 4
// above and below and 1 on the right, in its colour, with the left-right resize cursor.
// From a press on it until the release, each pointer move reports the horizontal distance
// since the previous one (its own coordinates, positive to the right), also outside it;
// the holder of the columns decides the limits. Window thread.
#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace ui_remote {

class DraggableDivider : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
 public:
  static constexpr double kLineWidth = 1, kPadTop = 4, kPadBottom = 4, kPadRight = 1, kPadLeft = 0;
  explicit DraggableDivider(QQuickItem* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& c);
  // Called with each horizontal movement of a drag.
  std::function<void(double dx)> onPointerMove;

 signals:
  void colorChanged();
  // The same movement, for views.
  void pointerMoved(double dx);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseUngrabEvent() override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  QColor color_;
  std::optional<double> last_x_;
};

}  // namespace ui_remote
