#pragma once
// A floating box of a session window over its position: dragged within the view it lives
// in, optionally pulled back into the window and kept above an on-screen keyboard. Its
// view (Draggable.qml) places the content at the position and hands in the drags and the
// view's sizes. Window thread.
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>

#include "ui_remote/draggable_key_position.hpp"

namespace ui_remote {

class Draggable : public QObject {
  Q_OBJECT
  Q_PROPERTY(double x READ x NOTIFY changed)
  Q_PROPERTY(double y READ y NOTIFY changed)
  Q_PROPERTY(double width READ width NOTIFY changed)
  Q_PROPERTY(double height READ height NOTIFY changed)
 public:
  Draggable(DraggableKeyPosition& position, double width, double height, bool checkKeyboard,
            bool checkScreenSize, QObject* parent = nullptr);

  double x() const { return position_ ? position_->x() : DraggableKeyPosition::kUnset; }
  double y() const { return position_ ? position_->y() : DraggableKeyPosition::kUnset; }
  double width() const { return width_; }
  double height() const { return height_; }
  void setSize(double width, double height);
  DraggableKeyPosition* position() const { return position_; }

  // The view is laid out again: `view` the area the box lives in, `root` the window's
  // content, `bottomInset` the height of an on-screen keyboard (0 without one).
  Q_INVOKABLE void build(double viewWidth, double viewHeight, double rootWidth, double rootHeight,
                         double bottomInset = 0);
  // One drag update, kept inside the view of the last build.
  Q_INVOKABLE void pan(double dx, double dy);

  // Told of every drag's new place (the chat model's window position).
  std::function<void(QPointF)> onMoved;

 signals:
  void changed();

 private:
  void keyboardCheck(double bottomInset);

  QPointer<DraggableKeyPosition> position_;
  double width_, height_;
  bool check_keyboard_, check_screen_size_;
  QSizeF view_;
  bool keyboard_visible_ = false;
  double saved_y_ = 0, last_bottom_inset_ = 0;
};

}  // namespace ui_remote
