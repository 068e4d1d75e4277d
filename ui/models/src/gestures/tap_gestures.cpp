/*
 * Turns routed touch events into taps, long presses and double taps. Taps and long presses share a
 * base that follows one touch at a time: it joins the arena, adds a route and starts a deadline,
 * and stop() undoes the route and the deadline. A double tap spans two touches and two arenas, so
 * it keeps a tracker for each touch and holds the first arena open after the lift. The closing
 * callbacks run after the state is cleared, so they find the recognizer ready for a new touch.
 */
#include "ui_models/tap_gestures.hpp"

#include <cmath>

#include "gestures/tap_tracker.hpp"

namespace ui_models {

namespace {
// Converts to the base class before the pointer becomes void, so addRoute and removeRoute get the
// same key whatever subclass is running.
const void* owner_of(const GestureRecognizer* r) { return r; }
}  // namespace

void PrimaryPointerGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  if (tracking()) return;  // one touch at a time
  down_ = down;
  won_ = false;
  entry_ = dispatcher_.arena().add(down.pointer, *this);
  dispatcher_.router().addRoute(down.pointer, owner_of(this), [this](const PointerEvent& e) { handleEvent(e); });
  deadline_ = dispatcher_.timers().single_shot(deadlineMs_, [this] { didExceedDeadline(); });
}

void PrimaryPointerGestureRecognizer::handleEvent(const PointerEvent& e) {
  if (!down_ || e.pointer != down_->pointer) return;
  // The distance is measured from the down, not from the last move. With a slop of 18, a move from
  // 0,0 to 19,0 gives up and one to 18,0 does not.
  if (e.phase == TouchPhase::move && slopRejects() &&
      std::hypot(e.position.x() - down_->position.x(), e.position.y() - down_->position.y()) > kTouchSlop) {
    resolvePrimary(GestureDisposition::rejected);
    return;
  }
  handlePrimaryPointer(e);
}

void PrimaryPointerGestureRecognizer::resolvePrimary(GestureDisposition disposition) {
  // The copy keeps this touch's entry whatever the hooks below do to entry_. On a rejection stop()
  // runs before the arena is told, so the rejectGesture() it may send back finds down_ empty and
  // rejected() is not run twice.
  const GestureArenaEntry entry = entry_;
  if (disposition == GestureDisposition::rejected) {
    // Given up here, whether or not the arena is still there to hear it.
    rejected();
    stop();
  }
  entry.resolve(disposition);
}

void PrimaryPointerGestureRecognizer::acceptGesture(int pointer) {
  if (!down_ || pointer != down_->pointer) return;
  won_ = true;
  accepted();
}

void PrimaryPointerGestureRecognizer::rejectGesture(int pointer) {
  if (!down_ || pointer != down_->pointer) return;
  rejected();
  stop();
}

void PrimaryPointerGestureRecognizer::stop() {
  if (!down_) return;
  // The route is looked up by down_'s pointer, so it must go before down_ is cleared.
  dispatcher_.router().removeRoute(down_->pointer, owner_of(this));
  down_.reset();
  deadline_.reset();
  won_ = false;
}

void PrimaryPointerGestureRecognizer::dispose() {
  if (tracking()) resolvePrimary(GestureDisposition::rejected);
}

bool TapGestureRecognizer::isPointerAllowed(const PointerEvent& down) {
  return down.buttons == kPrimaryButton && (onTapDown || onTapUp || onTap) &&
         PrimaryPointerGestureRecognizer::isPointerAllowed(down);
}

void TapGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  // A lifted tap still waiting for its arena gives way to a new touch.
  if (tracking() && up_) resolvePrimary(GestureDisposition::rejected);
  PrimaryPointerGestureRecognizer::addAllowedPointer(down);
}

void TapGestureRecognizer::sendTapDown() {
  if (sentTapDown_ || !down_) return;
  sentTapDown_ = true;
  if (onTapDown) onTapDown({down_->position, down_->localPosition, down_->kind});
}

void TapGestureRecognizer::handlePrimaryPointer(const PointerEvent& e) {
  if (e.phase == TouchPhase::cancel) {
    resolvePrimary(GestureDisposition::rejected);
  } else if (e.phase == TouchPhase::up) {
    // A lift alone doesn't make a tap: if the arena is still undecided, the event is kept until
    // acceptGesture() calls accepted().
    up_ = e;
    if (won_) accepted();
  }
}

// Runs at the win and, if that came first, again at the lift; whichever is second finds up_ set
// and finishes the tap. The lift is copied because reset() clears it.
void TapGestureRecognizer::accepted() {
  sendTapDown();
  if (!up_) return;
  const PointerEvent up = *up_;
  reset();
  if (onTapUp) onTapUp({up.position, up.localPosition, up.kind});
  if (onTap) onTap();
}

void TapGestureRecognizer::reset() {
  sentTapDown_ = false;
  up_.reset();
  stop();
}

bool LongPressGestureRecognizer::isPointerAllowed(const PointerEvent& down) {
  return down.buttons == kPrimaryButton && (onLongPressDown || onLongPress || onLongPressMoveUpdate || onLongPressUp) &&
         PrimaryPointerGestureRecognizer::isPointerAllowed(down);
}

void LongPressGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  // Must come before pressed_ is cleared: a second finger would otherwise turn a running press
  // back into an unfinished one, and its lift would be rejected.
  if (tracking()) return;
  pressed_ = false;
  PrimaryPointerGestureRecognizer::addAllowedPointer(down);
  if (onLongPressDown) onLongPressDown({down.position, down.localPosition, down.kind});
}

void LongPressGestureRecognizer::didExceedDeadline() {
  pressed_ = true;
  resolvePrimary(GestureDisposition::accepted);
  // Claiming the arena makes the rivals hear their rejection first; the press is reported only if
  // the touch is still followed after that.
  if (tracking() && onLongPress) onLongPress();
}

void LongPressGestureRecognizer::handlePrimaryPointer(const PointerEvent& e) {
  switch (e.phase) {
    case TouchPhase::move:
      if (pressed_ && onLongPressMoveUpdate) onLongPressMoveUpdate({e.position, e.localPosition});
      break;
    case TouchPhase::up:
      if (!pressed_) {
        resolvePrimary(GestureDisposition::rejected);
        break;
      }
      pressed_ = false;
      stop();
      if (onLongPressUp) onLongPressUp();
      break;
    case TouchPhase::cancel:
      resolvePrimary(GestureDisposition::rejected);
      break;
    case TouchPhase::down:
      break;
  }
}

DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer() = default;

bool DoubleTapGestureRecognizer::isPointerAllowed(const PointerEvent& down) {
  if (!firstTap_ && (down.buttons != kPrimaryButton || (!onDoubleTapDown && !onDoubleTap))) return false;
  return GestureRecognizer::isPointerAllowed(down);
}

void DoubleTapGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  if (firstTap_) {
    if (!firstTap_->isWithinGlobalTolerance(down, kDoubleTapSlop)) return;
    if (!firstTap_->hasElapsedMinTime() || !firstTap_->hasSameButton(down)) {
      // Touch screens report one touch twice in quick succession: start over from it.
      reset();
    } else if (onDoubleTapDown) {
      onDoubleTapDown({down.position, down.localPosition, down.kind});
    }
  }
  // The second touch may stay down past the end of the double-tap window, so the timer stops at
  // its down, not at its lift.
  doubleTapTimer_.reset();
  track(down);
}

void DoubleTapGestureRecognizer::handleEvent(const PointerEvent& e) {
  auto it = trackers_.find(e.pointer);
  if (it == trackers_.end()) return;
  const auto tracker = it->second;
  if (e.phase == TouchPhase::up) {
    if (!firstTap_) registerFirstTap(tracker);
    else registerSecondTap(tracker);
  } else if ((e.phase == TouchPhase::move && !tracker->isWithinGlobalTolerance(e, kTouchSlop)) ||
             e.phase == TouchPhase::cancel) {
    reject(tracker);
  }
}

void DoubleTapGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker) {
  doubleTapTimer_ = dispatcher_.timers().single_shot(kDoubleTapTimeoutMs, [this] { reset(); });
  tracker->entry.hold();
  tracker->stopTrackingPointer();
  trackers_.erase(tracker->pointer);
  // Other touches down meanwhile are no part of this double tap.
  rejectTrackers();
  // Set last, because a reject() that finds a first tap and no trackers left calls reset(), which
  // would drop the tap being registered.
  firstTap_ = tracker;
}

void DoubleTapGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker) {
  firstTap_->entry.resolve(GestureDisposition::accepted);
  tracker->entry.resolve(GestureDisposition::accepted);
  tracker->stopTrackingPointer();
  trackers_.erase(tracker->pointer);
  // Also lets go of the first arena's hold. The rejection it sends there comes after the accept
  // and changes nothing.
  reset();
  if (onDoubleTap) onDoubleTap();
}

void DoubleTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker) {
  trackers_.erase(tracker->pointer);
  tracker->entry.resolve(GestureDisposition::rejected);
  tracker->stopTrackingPointer();
  // A first tap is of no use once no tracked touch can complete it. If the second touch moves 19
  // away, its tracker is rejected, the map is empty, and the first tap is given up too.
  if (firstTap_ && (tracker == firstTap_ || trackers_.empty())) reset();
}

void DoubleTapGestureRecognizer::reset() {
  doubleTapTimer_.reset();
  if (firstTap_) {
    const auto t = std::exchange(firstTap_, nullptr);
    reject(t);
    t->entry.release();
  }
  rejectTrackers();
}

void DoubleTapGestureRecognizer::rejectGesture(int pointer) {
  if (auto it = trackers_.find(pointer); it != trackers_.end()) reject(it->second);
  else if (firstTap_ && firstTap_->pointer == pointer) reject(firstTap_);
}

}  // namespace ui_models
