#include "ui_remote/draggable_divider.hpp"

#include <QCursor>
#include <QMouseEvent>
#include <QSGSimpleRectNode>

namespace ui_remote {

DraggableDivider::DraggableDivider(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  setAcceptedMouseButtons(Qt::LeftButton);
  setAcceptHoverEvents(true);
  setCursor(Qt::SizeHorCursor);
  setImplicitWidth(kPadLeft + kLineWidth + kPadRight);
}

void DraggableDivider::setColor(const QColor& c) {
  if (c == color_) return;
  color_ = c;
  update();
  emit colorChanged();
}

void DraggableDivider::mousePressEvent(QMouseEvent* e) {
  last_x_ = e->position().x();
  // Keeps the moves coming while the pointer is outside the divider.
  setKeepMouseGrab(true);
  e->accept();
}

void DraggableDivider::mouseMoveEvent(QMouseEvent* e) {
  if (!last_x_) return;
  const double x = e->position().x();
  const double dx = x - *last_x_;
  last_x_ = x;
  if (onPointerMove) onPointerMove(dx);
  emit pointerMoved(dx);
}

void DraggableDivider::mouseReleaseEvent(QMouseEvent*) {
  last_x_.reset();
  setKeepMouseGrab(false);
}

void DraggableDivider::mouseUngrabEvent() {
  last_x_.reset();
  setKeepMouseGrab(false);
}

QSGNode* DraggableDivider::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGSimpleRectNode*>(old);
  const QRectF line(kPadLeft, kPadTop, kLineWidth, std::max(0.0, height() - kPadTop - kPadBottom));
  if (!node) node = new QSGSimpleRectNode(line, color_);
  node->setRect(line);
  node->setColor(color_);
  return node;
}

}  // namespace ui_remote
