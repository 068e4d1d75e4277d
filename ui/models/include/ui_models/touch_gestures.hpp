#pragma once
// The session picture's own touch recognizers: tap then hold-and-move, a two-finger tap,
// and the continuous one-finger pan / two-finger scale / three-finger drag. Each is fed
// by a TouchGestureDispatcher and competes in its arenas; callbacks are plain members the
// owner sets, an unset one is skipped. Window thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "ui_models/gesture_arena.hpp"

namespace ui_models {

// Distances in the window's logical pixels.
inline constexpr double kDoubleTapSlop = 100;  // first tap to the second touch
inline constexpr double kTouchSlop = 18;       // a touch moving farther has moved
inline constexpr double kPanSlop = 2 * kTouchSlop;
inline constexpr double kScaleSlop = kTouchSlop;
inline constexpr std::int64_t kDoubleTapMinTimeMs = 40;
inline constexpr std::int64_t kFirstTapUpMs = 300;
inline constexpr std::int64_t kSecondTapHoldMs = 300;
inline constexpr std::int64_t kTwoFingerTapMs = 300;
inline constexpr std::int64_t kStateDebounceMs = 200;

struct DragStartDetails {
  QPointF globalPosition, localPosition;
  std::optional<PointerKind> kind;
};
struct DragUpdateDetails {
  QPointF delta, globalPosition, localPosition;
};
struct DragEndDetails {
  QPointF velocity;  // logical pixels per second
  QPointF position;
};
struct TapDownDetails {
  QPointF globalPosition, localPosition;
  std::optional<PointerKind> kind;
};
struct ScaleStartDetails {
  QPointF focalPoint, localFocalPoint;
  int pointerCount = 0;
};
struct ScaleUpdateDetails {
  QPointF focalPoint, localFocalPoint, focalPointDelta;
  double scale = 1;
  int pointerCount = 0;
};
struct ScaleEndDetails {
  QPointF velocity;
  int pointerCount = 0;
};

struct TapTracker;

// A recognizer that follows touches with tap trackers, one per touch it joined.
class TapTrackingRecognizer : public GestureRecognizer {
 protected:
  using GestureRecognizer::GestureRecognizer;
  ~TapTrackingRecognizer() override;
  // Joins the touch's arena and follows it with handleEvent.
  std::shared_ptr<TapTracker> track(const PointerEvent& down);
  // Rejects every tracker of a copy of the map: each rejection may change it.
  void rejectTrackers();
  virtual void handleEvent(const PointerEvent& e) = 0;
  virtual void reject(std::shared_ptr<TapTracker> tracker) = 0;

  std::map<int, std::shared_ptr<TapTracker>> trackers_;
};

// A single-finger tap, then within 300 ms a second touch near it that is held or dragged.
class HoldTapMoveGestureRecognizer : public TapTrackingRecognizer {
 public:
  using TapTrackingRecognizer::TapTrackingRecognizer;
  ~HoldTapMoveGestureRecognizer() override;

  std::function<void(const DragStartDetails&)> onHoldDragStart;
  std::function<void(const DragUpdateDetails&)> onHoldDragUpdate;
  std::function<void(const DragEndDetails&)> onHoldDragEnd;

  bool isPointerAllowed(const PointerEvent& down) override;
  void addAllowedPointer(const PointerEvent& down) override;
  void rejectGesture(int pointer) override;
  void dispose() override { reset(); }

 private:
  void trackTap(const PointerEvent& down);
  void handleEvent(const PointerEvent& e) override;
  void registerFirstTap(const std::shared_ptr<TapTracker>& tracker);
  void registerSecondTap(const std::shared_ptr<TapTracker>& tracker);
  void resolve();
  void reject(std::shared_ptr<TapTracker> tracker) override;
  void reset();

  bool isStart_ = false;
  std::unique_ptr<ui_core::Timer> firstTapUpTimer_, secondTapDownTimer_;
  std::shared_ptr<TapTracker> firstTap_, secondTap_;
  std::optional<PointerEvent> lastPointerDownEvent_;
};

// Two fingers lifted, without moving, within 300 ms of the first touch. It holds every
// touch's arena and never releases them; the arena's own deadline ends those it leaves.
class DoubleFinerTapGestureRecognizer : public TapTrackingRecognizer {
 public:
  using TapTrackingRecognizer::TapTrackingRecognizer;
  ~DoubleFinerTapGestureRecognizer() override;

  std::function<void(const TapDownDetails&)> onDoubleFinerTapDown;
  std::function<void(const TapDownDetails&)> onDoubleFinerTap;

  bool isPointerAllowed(const PointerEvent& down) override;
  void addAllowedPointer(const PointerEvent& down) override;
  void rejectGesture(int pointer) override;
  void dispose() override { reset(); }

 private:
  void handleEvent(const PointerEvent& e) override;
  void reject(std::shared_ptr<TapTracker> tracker) override;
  void timeoutCheck();
  void resolve();
  void reset();

  std::unique_ptr<ui_core::Timer> firstTapDownTimer_;
  std::optional<PointerEvent> lastPointerDownEvent_;
  bool isStart_ = false;
  std::set<int> upTaps_;
};

// The continuous gesture of any number of fingers: focal point (their mean), scale (their
// spread against its start, kept across a change of finger count) and pointer count. It
// wins a touch once the focal point moved beyond kPanSlop or the spread changed beyond
// kScaleSlop; a finger landing or lifting moves nothing by itself and is reported with the
// next move. The end comes when the last finger lifts.
class ScaleGestureRecognizer : public GestureRecognizer {
 public:
  explicit ScaleGestureRecognizer(TouchGestureDispatcher& dispatcher) : GestureRecognizer(dispatcher) {}
  ~ScaleGestureRecognizer() override;

  std::function<void(const ScaleStartDetails&)> onStart;
  std::function<void(const ScaleUpdateDetails&)> onUpdate;
  std::function<void(const ScaleEndDetails&)> onEnd;

  void addAllowedPointer(const PointerEvent& down) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

  // Fling speeds outside these bounds are none / capped.
  static constexpr double kMinFlingVelocity = 50, kMaxFlingVelocity = 8000;

 private:
  enum class State { ready, possible, started };
  struct Sample {
    std::int64_t ms;
    QPointF position;
  };
  struct Tracked {
    QPointF position, localPosition;
    std::vector<Sample> samples;
  };
  void handleEvent(const PointerEvent& e);
  void stopTracking(int pointer);
  // False when the fingers' positions give no finite measure; nothing changed then.
  bool measure(bool reconfigured);
  void resolveAll(GestureDisposition disposition);
  ScaleUpdateDetails updateDetails() const;
  QPointF velocityOf(const Tracked& t) const;

  State state_ = State::ready;
  std::map<int, Tracked> tracked_;
  std::map<int, GestureArenaEntry> entries_;
  QPointF focal_, localFocal_, focalDelta_, initialFocal_;
  double span_ = 0, initialSpan_ = 0, scaleBase_ = 1, scale_ = 1;
  QPointF lastVelocity_;
};

enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };

// The scale recognizer's updates sorted into one-finger pan, two-finger scale and
// three-finger vertical drag, a change to fewer fingers taking effect only after 200 ms
// without a further update, and the return to none 200 ms after an end.
class CustomTouchGestureRecognizer : public ScaleGestureRecognizer {
 public:
  explicit CustomTouchGestureRecognizer(TouchGestureDispatcher& dispatcher);

  std::function<void(const DragStartDetails&)> onOneFingerPanStart;
  std::function<void(const DragUpdateDetails&)> onOneFingerPanUpdate;
  std::function<void(const DragEndDetails&)> onOneFingerPanEnd;
  std::function<void()> onOneFingerPanCancel;
  std::function<void(const ScaleStartDetails&)> onTwoFingerScaleStart;
  std::function<void(const ScaleUpdateDetails&)> onTwoFingerScaleUpdate;
  std::function<void(const ScaleEndDetails&)> onTwoFingerScaleEnd;
  std::function<void(const DragUpdateDetails&)> onThreeFingerVerticalDragUpdate;

  void rejectGesture(int pointer) override;
  GestureState state() const { return currentState_; }

 private:
  void update(const ScaleUpdateDetails& d);
  void end(const ScaleEndDetails& d);
  void onOneFingerStartDebounce(const ScaleUpdateDetails& d);
  void onTwoFingerStartDebounce(const ScaleUpdateDetails& d);
  void startOneFingerPan(const ScaleUpdateDetails& d, const char* line);
  void startTwoFingerScale(const ScaleUpdateDetails& d, const char* line);

  GestureState currentState_ = GestureState::none;
  std::unique_ptr<ui_core::Timer> debounceTimer_;
};

}  // namespace ui_models
