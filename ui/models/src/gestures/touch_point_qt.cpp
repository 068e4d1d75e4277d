#include <QPointingDevice>
#include <QTouchEvent>

#include "ui_models/gesture_arena.hpp"

namespace ui_models {

namespace {
PointerKind kind_of(const QPointingDevice* device) {
  if (!device) return PointerKind::unknown;
  switch (device->type()) {
    case QInputDevice::DeviceType::TouchScreen:
      return PointerKind::touch;
    case QInputDevice::DeviceType::TouchPad:
      return PointerKind::trackpad;
    case QInputDevice::DeviceType::Mouse:
      return PointerKind::mouse;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
      return device->pointerType() == QPointingDevice::PointerType::Eraser ? PointerKind::invertedStylus
                                                                           : PointerKind::stylus;
    default:
      return PointerKind::unknown;
  }
}
}  // namespace

std::vector<TouchPoint> touch_points_from_qt(const QTouchEvent& e) {
  const PointerKind kind = kind_of(e.pointingDevice());
  const bool cancelled = e.type() == QEvent::TouchCancel;
  std::vector<TouchPoint> out;
  for (const QEventPoint& p : e.points()) {
    if (out.size() == kMaxTouchPoints) break;
    TouchPhase phase;
    if (cancelled) phase = TouchPhase::cancel;
    else if (p.state() == QEventPoint::State::Pressed) phase = TouchPhase::down;
    else if (p.state() == QEventPoint::State::Updated) phase = TouchPhase::move;
    else if (p.state() == QEventPoint::State::Released) phase = TouchPhase::up;
    else continue;  // stationary: nothing to tell
    const int buttons = phase == TouchPhase::up || phase == TouchPhase::cancel ? 0 : kPrimaryButton;
    out.push_back({phase, p.id(), p.scenePosition(), p.position(), kind, buttons});
  }
  return out;
}

}  // namespace ui_models
