/*
 * Recognizes a tap followed by a second touch that is held or moved, and reports that second touch
 * as a drag. The first touch becomes the first tap at its lift and its arena is held open; the
 * second becomes the second tap as soon as it goes down. A timer or a move beyond the slop then
 * claims the gesture through resolve(). Failures run through reject() and reset(), which call each
 * other and rely on fields being emptied first.
 */
#include <exception>

#include "gestures/tap_tracker.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_models/touch_gestures.hpp"

namespace ui_models {

HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer() = default;

// A first touch needs the primary button alone and a listener. With a first tap pending,
// addAllowedPointer compares the new touch with that tap instead.
bool HoldTapMoveGestureRecognizer::isPointerAllowed(const PointerEvent& down) {
  if (!firstTap_) {
    if (down.buttons != kPrimaryButton) return false;
    if (!onHoldDragStart && !onHoldDragUpdate && !onHoldDragEnd) return false;
  }
  return GestureRecognizer::isPointerAllowed(down);
}

void HoldTapMoveGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  if (firstTap_) {
    // Too far from the first tap: another gesture's touch, not followed at all.
    if (!firstTap_->isWithinGlobalTolerance(down, kDoubleTapSlop)) return;
    // After this reset the same down goes on to trackTap() and counts as a new first touch.
    if (!firstTap_->hasElapsedMinTime() || !firstTap_->hasSameButton(down)) reset();
  }
  trackTap(down);
}

void HoldTapMoveGestureRecognizer::trackTap(const PointerEvent& down) {
  firstTapUpTimer_.reset();
  secondTapDownTimer_.reset();
  lastPointerDownEvent_ = down;
  track(down);
}

void HoldTapMoveGestureRecognizer::handleEvent(const PointerEvent& e) {
  auto it = trackers_.find(e.pointer);
  if (it == trackers_.end()) return;
  // A copy, since registerFirstTap() and reject() erase the map entry behind `it`.
  const auto tracker = it->second;
  switch (e.phase) {
    case TouchPhase::up:
      if (!firstTap_ && !secondTap_) {
        registerFirstTap(tracker);
      } else if (!secondTap_) {
        // A finger already down when another's lift became the first tap ends up here; its lift
        // drops the whole attempt.
        reject(tracker);
      } else if (e.pointer == secondTap_->pointer && onHoldDragEnd) {
        onHoldDragEnd(DragEndDetails{});
        secondTap_.reset();
        isStart_ = false;
      }
      break;
    case TouchPhase::down:
      if (firstTap_ && !secondTap_) registerSecondTap(tracker);
      break;
    case TouchPhase::move:
      if (tracker->isWithinGlobalTolerance(e, kTouchSlop)) break;
      if (firstTap_ && e.pointer == firstTap_->pointer) {
        reject(tracker);
      } else if (secondTap_ && e.pointer == secondTap_->pointer) {
        // Moving past the slop starts the drag ahead of the timer; isStart_ keeps later moves from
        // reporting the start again.
        if (!isStart_) resolve();
        if (onHoldDragUpdate) onHoldDragUpdate({e.delta, e.position, e.localPosition});
      } else if (!firstTap_ && !secondTap_) {
        // The first touch, still down, moved away: this is no tap.
        reject(tracker);
      }
      break;
    case TouchPhase::cancel:
      reject(tracker);
      break;
  }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(const std::shared_ptr<TapTracker>& tracker) {
  if (!firstTapUpTimer_) firstTapUpTimer_ = dispatcher_.timers().single_shot(kFirstTapUpMs, [this] { reset(); });
  tracker->entry.hold();
  tracker->stopTrackingPointer();
  trackers_.erase(tracker->pointer);
  firstTap_ = tracker;
}

void HoldTapMoveGestureRecognizer::registerSecondTap(const std::shared_ptr<TapTracker>& tracker) {
  if (firstTap_) {
    // Left running, this timer would call reset() and reject the second touch in mid-hold.
    firstTapUpTimer_.reset();
    firstTap_->stopTrackingPointer();
    // Its arena stays held.
    firstTap_.reset();
  }
  if (!secondTapDownTimer_)
    secondTapDownTimer_ = dispatcher_.timers().single_shot(kSecondTapHoldMs, [this] { resolve(); });
  tracker->entry.hold();
  secondTap_ = tracker;
}

void HoldTapMoveGestureRecognizer::resolve() {
  secondTapDownTimer_.reset();
  if (firstTap_) firstTap_->entry.resolve(GestureDisposition::accepted);
  if (secondTap_) secondTap_->entry.resolve(GestureDisposition::accepted);
  isStart_ = true;
  if (onHoldDragStart)
    onHoldDragStart({{}, {}, lastPointerDownEvent_ ? std::optional(lastPointerDownEvent_->kind) : std::nullopt});
}

// Taken by value because callers pass firstTap_ or a map element, which the steps below clear. The
// tracker leaves the map before the arena hears of it, so a rejectGesture() coming back for this
// pointer no longer finds it there.
void HoldTapMoveGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker) {
  isStart_ = false;
  try {
    trackers_.erase(tracker->pointer);
    tracker->entry.resolve(GestureDisposition::rejected);
    tracker->stopTrackingPointer();
    reset();
  } catch (const std::exception& e) {
    JVQ_DEBUG(kLogTarget, "Failed to _reject:{}", e.what());
  }
}

void HoldTapMoveGestureRecognizer::reset() {
  isStart_ = false;
  firstTapUpTimer_.reset();
  secondTapDownTimer_.reset();
  if (firstTap_) {
    // Emptying the field first ends the recursion, as reject() calls reset() again. The release
    // follows the rejection, so a waiting sweep can't pick this member as winner.
    const auto t = std::exchange(firstTap_, nullptr);
    reject(t);
    t->entry.release();
  }
  if (secondTap_) {
    const auto t = std::exchange(secondTap_, nullptr);
    reject(t);
    t->entry.release();
  }
  firstTap_.reset();
  secondTap_.reset();
  rejectTrackers();
}

void HoldTapMoveGestureRecognizer::rejectGesture(int pointer) {
  if (auto it = trackers_.find(pointer); it != trackers_.end()) {
    reject(it->second);
  } else if (firstTap_ && firstTap_->pointer == pointer) {
    reject(firstTap_);
  }
}

}  // namespace ui_models
