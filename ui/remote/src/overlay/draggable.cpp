#include "ui_remote/draggable.hpp"

#include <cmath>

namespace ui_remote {

Draggable::Draggable(DraggableKeyPosition& position, double width, double height, bool checkKeyboard,
                     bool checkScreenSize, QObject* parent)
    : QObject(parent),
      position_(&position),
      width_(width),
      height_(height),
      check_keyboard_(checkKeyboard),
      check_screen_size_(checkScreenSize) {
  connect(&position, &DraggableKeyPosition::changed, this, &Draggable::changed);
}

void Draggable::setSize(double width, double height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  emit changed();
}

void Draggable::build(double viewWidth, double viewHeight, double rootWidth, double rootHeight, double bottomInset) {
  if (!std::isfinite(viewWidth) || !std::isfinite(viewHeight)) return;
  view_ = QSizeF(viewWidth, viewHeight);
  if (!position_) return;
  if (check_keyboard_) keyboardCheck(std::isfinite(bottomInset) ? bottomInset : 0);
  if (check_screen_size_) position_->tryAdjust(width_, height_, 1, QSizeF(rootWidth, rootHeight));
}

void Draggable::pan(double dx, double dy) {
  if (!position_ || !std::isfinite(dx) || !std::isfinite(dy)) return;
  const double W = view_.width(), H = view_.height();
  double x = position_->x() + dx;
  if (x + width_ > W)
    x = W - width_;
  else if (x < 0)
    x = 0;
  double y = position_->y() + dy;
  if (y + height_ > H)
    y = H - height_;
  else if (y < 0)
    y = 0;
  position_->update(QPointF(x, y));
  if (onMoved) onMoved(position_->position());
}

void Draggable::keyboardCheck(double b) {
  const bool visible = b != 0;
  const double H = view_.height();
  if (!keyboard_visible_ && visible) saved_y_ = position_->y();
  if (last_bottom_inset_ > 0 && b == 0)
    position_->update(QPointF(position_->x(), saved_y_));
  else if (keyboard_visible_ && visible && b + height_ + position_->y() > H)
    position_->update(QPointF(position_->x(), H - (b + height_)));
  keyboard_visible_ = visible;
  last_bottom_inset_ = b;
}

}  // namespace ui_remote
