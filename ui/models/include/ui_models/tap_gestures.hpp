#pragma once
// The ordinary tap, double-tap and long-press recognizers of the session picture, beside
// its own in touch_gestures.hpp and in the same arenas. Window thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ui_models/touch_gestures.hpp"

namespace ui_models {

// A tap's down is reported once the touch stayed this long or won its arena.
inline constexpr std::int64_t kPressTimeoutMs = 100;
inline constexpr std::int64_t kLongPressTimeoutMs = 500;
inline constexpr std::int64_t kDoubleTapTimeoutMs = 300;

struct TapUpDetails {
  QPointF globalPosition, localPosition;
  PointerKind kind = PointerKind::touch;
};
struct LongPressMoveUpdateDetails {
  QPointF globalPosition, localPosition;
};

// Follows one touch at a time (the primary one) and gives it up when it moves beyond
// kTouchSlop before the gesture is decided; a deadline after its down.
class PrimaryPointerGestureRecognizer : public GestureRecognizer {
 public:
  PrimaryPointerGestureRecognizer(TouchGestureDispatcher& dispatcher, std::int64_t deadlineMs)
      : GestureRecognizer(dispatcher), deadlineMs_(deadlineMs) {}

  void addAllowedPointer(const PointerEvent& down) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 protected:
  virtual void handlePrimaryPointer(const PointerEvent& e) = 0;
  virtual void didExceedDeadline() {}
  virtual void accepted() {}
  virtual void rejected() {}
  // Settles the primary touch's arena entry.
  void resolvePrimary(GestureDisposition disposition);
  // Forgets the primary touch: no route, no deadline.
  void stop();
  bool tracking() const { return down_.has_value(); }
  // False once the gesture is decided: a move then is no reason to give it up.
  virtual bool slopRejects() const { return !won_; }

  std::optional<PointerEvent> down_;
  bool won_ = false;

 private:
  void handleEvent(const PointerEvent& e);
  std::int64_t deadlineMs_;
  GestureArenaEntry entry_;
  std::unique_ptr<ui_core::Timer> deadline_;
};

class TapGestureRecognizer : public PrimaryPointerGestureRecognizer {
 public:
  explicit TapGestureRecognizer(TouchGestureDispatcher& d) : PrimaryPointerGestureRecognizer(d, kPressTimeoutMs) {}
  std::function<void(const TapDownDetails&)> onTapDown;
  std::function<void(const TapUpDetails&)> onTapUp;
  std::function<void()> onTap;

  bool isPointerAllowed(const PointerEvent& down) override;
  void addAllowedPointer(const PointerEvent& down) override;

 private:
  void handlePrimaryPointer(const PointerEvent& e) override;
  void didExceedDeadline() override { sendTapDown(); }
  void accepted() override;
  void rejected() override { reset(); }
  void sendTapDown();
  void reset();

  bool sentTapDown_ = false;
  std::optional<PointerEvent> up_;
};

// Held 500 ms without moving beyond kTouchSlop; the touch is then won and followed.
class LongPressGestureRecognizer : public PrimaryPointerGestureRecognizer {
 public:
  explicit LongPressGestureRecognizer(TouchGestureDispatcher& d)
      : PrimaryPointerGestureRecognizer(d, kLongPressTimeoutMs) {}
  std::function<void(const TapDownDetails&)> onLongPressDown;
  std::function<void()> onLongPress;
  std::function<void(const LongPressMoveUpdateDetails&)> onLongPressMoveUpdate;
  std::function<void()> onLongPressUp;

  bool isPointerAllowed(const PointerEvent& down) override;
  void addAllowedPointer(const PointerEvent& down) override;

 private:
  void handlePrimaryPointer(const PointerEvent& e) override;
  void didExceedDeadline() override;
  void rejected() override { pressed_ = false; }
  bool slopRejects() const override { return !pressed_; }

  bool pressed_ = false;
};

// Two taps within 300 ms of each other and 100 apart at most: the second touch's down is
// reported at once, the double tap at its lift.
class DoubleTapGestureRecognizer : public TapTrackingRecognizer {
 public:
  using TapTrackingRecognizer::TapTrackingRecognizer;
  ~DoubleTapGestureRecognizer() override;
  std::function<void(const TapDownDetails&)> onDoubleTapDown;
  std::function<void()> onDoubleTap;

  bool isPointerAllowed(const PointerEvent& down) override;
  void addAllowedPointer(const PointerEvent& down) override;
  void rejectGesture(int pointer) override;
  void dispose() override { reset(); }

 private:
  void handleEvent(const PointerEvent& e) override;
  void registerFirstTap(std::shared_ptr<TapTracker> tracker);
  void registerSecondTap(std::shared_ptr<TapTracker> tracker);
  void reject(std::shared_ptr<TapTracker> tracker) override;
  void reset();

  std::unique_ptr<ui_core::Timer> doubleTapTimer_;
  std::shared_ptr<TapTracker> firstTap_;
};

}  // namespace ui_models
