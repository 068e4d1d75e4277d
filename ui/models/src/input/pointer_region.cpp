#include "ui_models/pointer_region.hpp"

#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <cmath>

namespace ui_models {

namespace {

PointerInput::Kind pointer_kind_of(const QPointingDevice* d) {
  if (!d) return PointerInput::Kind::mouse;
  switch (d->type()) {
    case QInputDevice::DeviceType::TouchScreen: return PointerInput::Kind::touch;
    case QInputDevice::DeviceType::TouchPad: return PointerInput::Kind::trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush: return PointerInput::Kind::stylus;
    default: return PointerInput::Kind::mouse;
  }
}

// Qt's buttons as the peer's mask: 1 primary, 2 secondary, 4 middle, 8 back, 16 forward.
int mask_of(Qt::MouseButtons b) {
  int m = 0;
  if (b & Qt::LeftButton) m |= 1;
  if (b & Qt::RightButton) m |= 2;
  if (b & Qt::MiddleButton) m |= 4;
  if (b & Qt::BackButton) m |= 8;
  if (b & Qt::ForwardButton) m |= 16;
  return m;
}

}  // namespace

void PointerRegion::setInputModel(InputModel* model) {
  model_ = model;
  if (!model_) return;
  model_->setPointerRegionItem(this);
  if (width() > 0 && height() > 0) model_->updateImageWidgetSize(size());
}

void PointerRegion::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (model_ && newGeometry.size() != oldGeometry.size() && newGeometry.width() > 0 &&
      newGeometry.height() > 0)
    model_->updateImageWidgetSize(newGeometry.size());
}

PointerRegion::PointerRegion(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::AllButtons);
  setFlag(ItemAcceptsInputMethod, false);
  setActiveFocusOnTab(true);
}

PointerInput PointerRegion::pointer_of(const QSinglePointEvent& e, int buttons) const {
  PointerInput p;
  p.kind = pointer_kind_of(e.pointingDevice());
  p.localPosition = e.position();
  p.position = mapToScene(e.position());
  p.buttons = buttons;
  return p;
}

void PointerRegion::hoverEnterEvent(QHoverEvent* e) {
  last_position_ = e->position();
  if (model_ && !camera_ && owns_keyboard_) model_->enterOrLeave(true);
  hoverMoveEvent(e);
}

void PointerRegion::hoverMoveEvent(QHoverEvent* e) {
  last_position_ = e->position();
  if (!model_) return;
  if (camera_)
    model_->onCameraHover(pointer_of(*e, 0));
  else
    model_->onPointHoverImage(pointer_of(*e, 0));
}

void PointerRegion::hoverLeaveEvent(QHoverEvent*) {
  if (!model_ || camera_) return;
  // The peer's pointer stays on the display edge nearest to where this one left.
  model_->tryMoveEdgeOnExit(mapToScene(last_position_));
  if (owns_keyboard_) model_->enterOrLeave(false);
}

void PointerRegion::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (onPointerDown) onPointerDown();
  if (owns_keyboard_) forceActiveFocus(Qt::MouseFocusReason);
  if (!model_ || camera_) return;
  const int before = held_;
  held_ = mask_of(e->buttons());
  if (before == 0)
    model_->onPointDownImage(pointer_of(*e, held_));
  else
    model_->onPointMoveImage(pointer_of(*e, held_));
}

void PointerRegion::mouseMoveEvent(QMouseEvent* e) {
  last_position_ = e->position();
  if (!model_ || camera_) return;
  held_ = mask_of(e->buttons());
  model_->onPointMoveImage(pointer_of(*e, held_));
}

void PointerRegion::mouseReleaseEvent(QMouseEvent* e) {
  if (!model_ || camera_) return;
  held_ = mask_of(e->buttons());
  if (held_ == 0)
    model_->onPointUpImage(pointer_of(*e, 0));
  else
    model_->onPointMoveImage(pointer_of(*e, held_));
}

void PointerRegion::wheelEvent(QWheelEvent* e) {
  e->accept();
  if (!model_ || camera_) return;
  PointerInput p = pointer_of(*e, mask_of(e->buttons()));
  const QPointF pixels = QPointF(e->pixelDelta()), angle = QPointF(e->angleDelta()) / 8;
  switch (e->phase()) {
    case Qt::NoScrollPhase:
      p.scrollDelta = -(pixels.isNull() ? angle : pixels);
      model_->onPointerSignalImage(p);
      break;
    case Qt::ScrollBegin:
      pinch_scale_ = 1.0;
      model_->onPointerPanZoomStart(p);
      break;
    case Qt::ScrollUpdate:
      p.panDelta = pixels.isNull() ? angle : pixels;
      p.scale = pinch_scale_;
      model_->onPointerPanZoomUpdate(p);
      break;
    case Qt::ScrollEnd:
      model_->onPointerPanZoomEnd(p);
      break;
    case Qt::ScrollMomentum:
      // The model flings on its own after the end.
      break;
  }
}

void PointerRegion::gesture(const QNativeGestureEvent& e) {
  if (!model_ || camera_) return;
  PointerInput p = pointer_of(e, 0);
  p.kind = PointerInput::Kind::trackpad;
  switch (e.gestureType()) {
    case Qt::BeginNativeGesture:
      pinch_scale_ = 1.0;
      model_->onPointerPanZoomStart(p);
      break;
    case Qt::ZoomNativeGesture: {
      // Each step is the change since the last; the model wants the scale since the start.
      const double next = pinch_scale_ * (1.0 + e.value());
      if (!std::isfinite(next) || next <= 0) return;
      pinch_scale_ = next;
      p.scale = pinch_scale_;
      model_->onPointerPanZoomUpdate(p);
      break;
    }
    case Qt::EndNativeGesture:
      model_->onPointerPanZoomEnd(p);
      pinch_scale_ = 1.0;
      break;
    default: break;
  }
}

bool PointerRegion::event(QEvent* e) {
  if (e->type() == QEvent::NativeGesture) {
    gesture(*static_cast<QNativeGestureEvent*>(e));
    e->accept();
    return true;
  }
  return QQuickItem::event(e);
}

void PointerRegion::keyPressEvent(QKeyEvent* e) {
  if (!owns_keyboard_) return e->ignore();
  e->accept();
  if (model_ && !camera_) model_->handleKeyEvent(key_event_from_qt(*e), e->nativeModifiers());
}

void PointerRegion::keyReleaseEvent(QKeyEvent* e) {
  if (!owns_keyboard_) return e->ignore();
  e->accept();
  if (model_ && !camera_) model_->handleKeyEvent(key_event_from_qt(*e), e->nativeModifiers());
}

}  // namespace ui_models
