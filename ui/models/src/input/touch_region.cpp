#include "finite_point.hpp"
#include "ui_models/touch_region.hpp"

#include <QJsonDocument>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui_models {
namespace {

const QString kLeft = QStringLiteral("left");
const QString kRight = QStringLiteral("right");
const QString kDown = QStringLiteral("down");
const QString kUp = QStringLiteral("up");

// A long press this recent makes a drag start from where it was pressed.
constexpr std::int64_t kLongPressDragMs = 500;


}  // namespace

double getAdjustY(std::optional<double> visibleTouchBlockBottom, double topInset) {
  return std::max(0.0, visibleTouchBlockBottom.value_or(0) - topInset);
}

void TouchModeInput::tap(const QString& button) {
  tapDown(button);
  tapUp(button);
}

void TouchModeInput::scroll(int y) {
  if (sink_.isCamera()) return;
  sink_.sessionSendMouse(sink_.modify(QJsonObject{
      {"id", sink_.peerId()}, {"type", "wheel"}, {"y", QString::number(y < 0 ? -1 : 1)}}));
}

void TouchModeInput::sendMobileRelativeMouseMove(double dx, double dy) {
  if (!sink_.keyboard() || sink_.isCamera() || !sink_.isRelativeMouseModeSupported() ||
      !sink_.relativeMouseMode())
    return;
  const double rx = mobileRelativeRemainderX + dx, ry = mobileRelativeRemainderY + dy;
  const auto ix = truncate_clamped(rx), iy = truncate_clamped(ry);
  if (!ix || !iy) return;  // a non-finite delta moves nothing and keeps the remainders
  mobileRelativeRemainderX = rx - *ix;
  mobileRelativeRemainderY = ry - *iy;
  if (*ix == 0 && *iy == 0) return;
  sink_.sessionSendMouse(sink_.modify(QJsonObject{
      {"type", "move_relative"}, {"x", QString::number(*ix)}, {"y", QString::number(*iy)}}));
}

void TouchModeInput::sendTouchScale(int n) {
  if (sink_.isCamera()) return;
  const QJsonObject msg{{"k", "touch"}, {"v", QJsonObject{{"t", "scale"}, {"v", n}}}};
  sink_.sessionSendPointer(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
}

void TouchModeInput::tapHidKey(int usage) {
  sink_.newKeyboardMode(QStringLiteral("ui_key"), usage, true);
  keyUp_ = timers_.single_shot(kTapHidKeyMs, [this, usage] {
    sink_.newKeyboardMode(QStringLiteral("ui_key"), usage, false);
  });
}

void TouchModeInput::onMobileApps() {
  tapDown(QStringLiteral("wheel"));
  appsUp_ = timers_.single_shot(kMobileAppsHoldMs, [this] { tapUp(QStringLiteral("wheel")); });
}

void TouchModeInput::onMobileBack() {
  const QString version = sink_.peerVersion().value_or(QStringLiteral("1.3.8"));
  tap(sink_.versionCmp(version, QStringLiteral("1.3.8")) < 0 ? kRight : QStringLiteral("back"));
}

TouchGestureRegion::TouchGestureRegion(QQuickItem* parent) : QQuickItem(parent) {
  setAcceptTouchEvents(true);
}

// The recognizers go before the dispatcher they are members of.
TouchGestureRegion::~TouchGestureRegion() {
  custom_.reset();
  doubleFinerTap_.reset();
  holdTapMove_.reset();
  longPress_.reset();
  doubleTap_.reset();
  tap_.reset();
}

void TouchGestureRegion::setup(TouchModeInput& input, TouchInputSink& sink, TouchCursor& cursor,
                               ui_core::TimerFactory& timers, bool isCamera) {
  input_ = &input;
  sink_ = &sink;
  cursor_ = &cursor;
  timers_ = &timers;
  isCamera_ = isCamera;
  if (!dispatcher_) {
    dispatcher_ = std::make_unique<TouchGestureDispatcher>(timers);
    makeGestures();
  }
}

void TouchGestureRegion::touchEvent(QTouchEvent* event) {
  if (!dispatcher_) {
    event->ignore();
    return;
  }
  dispatcher_->handle(touch_points_from_qt(*event));
  if (event->type() == QEvent::TouchCancel) dispatcher_->cancelAll();
  event->accept();
}

void TouchGestureRegion::touchUngrabEvent() {
  if (dispatcher_) dispatcher_->cancelAll();
}

bool TouchGestureRegion::touchBased() const {
  return lastDeviceKind_ == PointerKind::touch || lastDeviceKind_ == PointerKind::stylus ||
         lastDeviceKind_ == PointerKind::invertedStylus;
}

void TouchGestureRegion::record(std::optional<PointerKind> kind) {
  if (kind) lastDeviceKind_ = kind;
}

bool TouchGestureRegion::android() const {
  return sink_->peerPlatform() == QLatin1String("Android");
}

void TouchGestureRegion::makeGestures() {
  auto& d = *dispatcher_;
  tap_ = std::make_unique<TapGestureRecognizer>(d);
  tap_->onTapDown = [this](const TapDownDetails& e) {
    record(e.kind);
    if (!touchBased()) return;
    lastPosition_ = e.localPosition;
    lastTapDownDetails_ = e;
  };
  tap_->onTapUp = [this](const TapUpDetails& e) { onTapUp(e); };

  doubleTap_ = std::make_unique<DoubleTapGestureRecognizer>(d);
  doubleTap_->onDoubleTapDown = [this](const TapDownDetails& e) {
    record(e.kind);
    if (!touchBased()) return;
    lastPosition_ = e.localPosition;
    cursor_->move(e.localPosition);
  };
  doubleTap_->onDoubleTap = [this] {
    if (!touchBased() || !cursor_->isInRemoteRect(lastPosition_)) return;
    input_->tap(kLeft);
    input_->tap(kLeft);
  };

  longPress_ = std::make_unique<LongPressGestureRecognizer>(d);
  longPress_->onLongPressDown = [this](const TapDownDetails& e) { onLongPressDown(e); };
  longPress_->onLongPress = [this] {
    if (!touchBased() || android()) return;
    if (cursor_->move(longPressPosition_)) input_->tap(kRight);
  };
  longPress_->onLongPressMoveUpdate = [this](const LongPressMoveUpdateDetails& e) {
    if (!android() || !touchBased()) return;
    if (cursor_->isInRemoteRect(e.localPosition)) cursor_->move(e.localPosition);
  };
  longPress_->onLongPressUp = [this] {
    if (touchBased()) input_->tapUp(kLeft);
  };

  holdTapMove_ = std::make_unique<HoldTapMoveGestureRecognizer>(d);
  holdTapMove_->onHoldDragStart = [this](const DragStartDetails& e) { record(e.kind); };

  doubleFinerTap_ = std::make_unique<DoubleFinerTapGestureRecognizer>(d);
  doubleFinerTap_->onDoubleFinerTapDown = [this](const TapDownDetails& e) {
    record(e.kind);
    if (touchBased()) doubleFingerTapPosition_ = e.localPosition;
  };
  doubleFinerTap_->onDoubleFinerTap = [this](const TapDownDetails& e) {
    record(e.kind);
    if (touchBased() && cursor_->isInRemoteRect(doubleFingerTapPosition_)) input_->tap(kRight);
  };

  custom_ = std::make_unique<CustomTouchGestureRecognizer>(d);
  custom_->onOneFingerPanStart = [this](const DragStartDetails& e) { onOneFingerPanStart(e); };
  custom_->onOneFingerPanUpdate = [this](const DragUpdateDetails& e) { onOneFingerPanUpdate(e); };
  custom_->onOneFingerPanEnd = [this](const DragEndDetails&) { onOneFingerPanEnd(); };
  custom_->onOneFingerPanCancel = [this] { touchModePanStarted_ = false; };
  custom_->onTwoFingerScaleStart = [this](const ScaleStartDetails&) {
    lastTapDownDetails_.reset();
    lastScale_ = 1;
  };
  custom_->onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails& e) {
    onTwoFingerScaleUpdate(e);
  };
  custom_->onTwoFingerScaleEnd = [this](const ScaleEndDetails&) { onTwoFingerScaleEnd(); };
  // Asked at each update: the peer's platform may be learnt after the region was made.
  custom_->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails& e) {
    if (!android()) onThreeFingerVerticalDragUpdate(e);
  };
}

void TouchGestureRegion::onTapUp(const TapUpDetails& e) {
  const auto down = std::exchange(lastTapDownDetails_, std::nullopt);
  if (!touchBased() || !cursor_->move(e.localPosition)) return;
  if (down && !touchModePanStarted_) input_->tapDown(kLeft);
  input_->tapUp(kLeft);
}

void TouchGestureRegion::onLongPressDown(const TapDownDetails& e) {
  record(e.kind);
  if (!touchBased()) return;
  lastPosition_ = longPressPosition_ = e.localPosition;
  if (!cursor_->isInRemoteRect(e.localPosition)) return;
  longPressTime_ = timers_->now_ms();
  if (android() && cursor_->move(longPressPosition_)) input_->tapDown(kLeft);
}

void TouchGestureRegion::onOneFingerPanStart(const DragStartDetails& e) {
  const auto down = std::exchange(lastTapDownDetails_, std::nullopt);
  record(e.kind);
  if (touchBased() && down) cursor_->move(down->localPosition);
  if (cursor_->shouldBlock(e.localPosition) || !cursor_->isInRemoteRect(e.localPosition)) return;
  touchModePanStarted_ = true;
  cursor_->trySetRemoteWindowCoords();
  if (timers_->now_ms() - longPressTime_ < kLongPressDragMs) cursor_->move(longPressPosition_);
  if (!sink_->relativeMouseMode()) input_->tapDown(kLeft);
  cursor_->move(e.localPosition);
}

void TouchGestureRegion::onOneFingerPanUpdate(const DragUpdateDetails& e) {
  if (!touchBased() || cursor_->shouldBlock(e.localPosition) || !touchModePanStarted_) return;
  if (!finite(e.delta)) return;
  if (sink_->relativeMouseMode())
    input_->sendMobileRelativeMouseMove(e.delta.x(), e.delta.y());
  else
    cursor_->updatePan(e.delta, e.localPosition);
}

void TouchGestureRegion::onOneFingerPanEnd() {
  touchModePanStarted_ = false;
  if (!touchBased()) return;
  cursor_->clearRemoteWindowCoords();
  if (!sink_->relativeMouseMode()) input_->tapUp(kLeft);
}

void TouchGestureRegion::onTwoFingerScaleUpdate(const ScaleUpdateDetails& e) {
  if (!touchBased() || !std::isfinite(e.scale)) return;
  // A wild step still gives a whole number: clamped before it is cut to an int.
  const auto n = truncate_clamped((e.scale - lastScale_) * 1000);
  if (!n) return;
  lastScale_ = e.scale;
  if (*n != 0 && !isCamera_) input_->sendTouchScale(*n);
}

void TouchGestureRegion::onTwoFingerScaleEnd() {
  if (!touchBased() || isCamera_) return;
  input_->sendTouchScale(0);
  input_->tapUp(kLeft);
}

void TouchGestureRegion::onThreeFingerVerticalDragUpdate(const DragUpdateDetails& e) {
  if (!std::isfinite(e.delta.y())) return;
  threeFingerScrollIntegral_ += e.delta.y() / 4;
  if (threeFingerScrollIntegral_ > 1) {
    input_->scroll(1);
    threeFingerScrollIntegral_ = 0;
  } else if (threeFingerScrollIntegral_ < -1) {
    input_->scroll(-1);
    threeFingerScrollIntegral_ = 0;
  }
}

}  // namespace ui_models
