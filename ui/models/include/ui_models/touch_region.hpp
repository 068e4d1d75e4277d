#pragma once
// The gesture layer of a session page: a QQuickItem over the peer's picture that feeds its
// touch screen and pen touches to the session's recognizers and turns their gestures into
// touch-mode mouse input (the cursor jumps under the finger; clicks and drags happen
// there). Mouse and trackpad input is left to the pointer region beneath. Window thread.
#include <QFuture>
#include <QJsonObject>
#include <QPointF>
#include <QQuickItem>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "ui_core/timers.hpp"
#include "ui_models/tap_gestures.hpp"
#include "ui_models/touch_input.hpp"
#include "ui_models/touch_gestures.hpp"

namespace ui_models {

// The bottom of a visible touch block rectangle below the window's top inset, which the
// canvas leaves free at its top; 0 without one.
double getAdjustY(std::optional<double> visibleTouchBlockBottom, double topInset);

// The input model's touch-mode operations, each sending in order.
class TouchModeInput {
 public:
  // A pause that holds a key or button long enough for the peer to see it.
  static constexpr std::int64_t kTapHidKeyMs = 100, kMobileAppsHoldMs = 500;

  TouchModeInput(TouchInputSink& sink, ui_core::TimerFactory& timers)
      : sink_(sink), timers_(timers) {}

  void tap(const QString& button);
  void tapDown(const QString& button) { sink_.sendMouse(QStringLiteral("down"), button); }
  void tapUp(const QString& button) { sink_.sendMouse(QStringLiteral("up"), button); }
  // One wheel step, y 1 or -1.
  void scroll(int y);
  // Fractions are kept until they add up to a whole pixel; non-finite deltas are dropped.
  void sendMobileRelativeMouseMove(double dx, double dy);
  // The touch scale message of a pinch step; not from a camera view.
  void sendTouchScale(int n);
  void tapHidKey(int usage);
  void onMobilePower() { tapHidKey(102); }
  void onMobileVolumeDown() { tapHidKey(129); }
  void onMobileVolumeUp() { tapHidKey(128); }
  void onMobileApps();
  void onMobileHome() { tap(QStringLiteral("wheel")); }
  void onMobileBack();

  double mobileRelativeRemainderX = 0, mobileRelativeRemainderY = 0;

 private:
  TouchInputSink& sink_;
  ui_core::TimerFactory& timers_;
  std::unique_ptr<ui_core::Timer> keyUp_, appsUp_;
};

class TouchGestureRegion : public QQuickItem {
  Q_OBJECT
 public:
  explicit TouchGestureRegion(QQuickItem* parent = nullptr);
  ~TouchGestureRegion() override;

  // The page hands the session's input, cursor and timers in before the region shows;
  // until then touches pass through untouched.
  void setup(TouchModeInput& input, TouchInputSink& sink, TouchCursor& cursor,
             ui_core::TimerFactory& timers, bool isCamera);

 protected:
  void touchEvent(QTouchEvent* event) override;
  void touchUngrabEvent() override;

 private:
  bool touchBased() const;
  void record(std::optional<PointerKind> kind);
  void makeGestures();
  void onTapUp(const TapUpDetails& d);
  void onLongPressDown(const TapDownDetails& d);
  void onOneFingerPanStart(const DragStartDetails& d);
  void onOneFingerPanUpdate(const DragUpdateDetails& d);
  void onOneFingerPanEnd();
  void onTwoFingerScaleUpdate(const ScaleUpdateDetails& d);
  void onTwoFingerScaleEnd();
  void onThreeFingerVerticalDragUpdate(const DragUpdateDetails& d);
  bool android() const;

  TouchModeInput* input_ = nullptr;
  TouchInputSink* sink_ = nullptr;
  TouchCursor* cursor_ = nullptr;
  ui_core::TimerFactory* timers_ = nullptr;
  bool isCamera_ = false;
  // Declared before the recognizers: it outlives them.
  std::unique_ptr<TouchGestureDispatcher> dispatcher_;
  std::unique_ptr<TapGestureRecognizer> tap_;
  std::unique_ptr<DoubleTapGestureRecognizer> doubleTap_;
  std::unique_ptr<LongPressGestureRecognizer> longPress_;
  std::unique_ptr<HoldTapMoveGestureRecognizer> holdTapMove_;
  std::unique_ptr<DoubleFinerTapGestureRecognizer> doubleFinerTap_;
  std::unique_ptr<CustomTouchGestureRecognizer> custom_;

  std::optional<PointerKind> lastDeviceKind_;
  std::optional<TapDownDetails> lastTapDownDetails_;
  QPointF lastPosition_, longPressPosition_, doubleFingerTapPosition_;
  std::int64_t longPressTime_ = 0;
  bool touchModePanStarted_ = false;
  double threeFingerScrollIntegral_ = 0, lastScale_ = 1;
};

}  // namespace ui_models
