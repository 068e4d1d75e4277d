#include <exception>

#include "gestures/tap_tracker.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_models/touch_gestures.hpp"

namespace ui_models {

namespace {
// The owner's callback may throw; the gesture goes on without it.
template <class F, class... A>
void invoke_guarded(const F& callback, const A&... args) {
  try {
    callback(args...);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "while handling a gesture: {}", e.what());
  }
}
}  // namespace

DoubleFinerTapGestureRecognizer::~DoubleFinerTapGestureRecognizer() = default;

bool DoubleFinerTapGestureRecognizer::isPointerAllowed(const PointerEvent& down) {
  if (down.buttons != kPrimaryButton || (!onDoubleFinerTapDown && !onDoubleFinerTap)) return false;
  return GestureRecognizer::isPointerAllowed(down);
}

void DoubleFinerTapGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  JVQ_DEBUG(kLogTarget, "addAllowedPointer");
  if (!isStart_) {
    isStart_ = true;
    lastPointerDownEvent_ = down;
    if (!firstTapDownTimer_)
      firstTapDownTimer_ = dispatcher_.timers().single_shot(kTwoFingerTapMs, [this] { timeoutCheck(); });
  } else if (onDoubleFinerTapDown) {
    invoke_guarded(onDoubleFinerTapDown, TapDownDetails{down.position, down.localPosition, down.kind});
  }
  // Every touch's arena is held from its down.
  track(down)->entry.hold();
}

void DoubleFinerTapGestureRecognizer::handleEvent(const PointerEvent& e) {
  auto it = trackers_.find(e.pointer);
  if (it == trackers_.end()) return;
  const auto tracker = it->second;
  if (e.phase == TouchPhase::up) {
    JVQ_DEBUG(kLogTarget, "PointerUpEvent");
    upTaps_.insert(e.pointer);
  } else if ((e.phase == TouchPhase::move && !tracker->isWithinGlobalTolerance(e, kTouchSlop)) ||
             e.phase == TouchPhase::cancel) {
    reject(tracker);
  }
}

void DoubleFinerTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker) {
  trackers_.erase(tracker->pointer);
  tracker->entry.resolve(GestureDisposition::rejected);
  tracker->stopTrackingPointer();
}

void DoubleFinerTapGestureRecognizer::timeoutCheck() {
  isStart_ = false;
  if (upTaps_.size() == 2) resolve();
  else reset();
  upTaps_.clear();
}

void DoubleFinerTapGestureRecognizer::resolve() {
  if (onDoubleFinerTap)
    invoke_guarded(onDoubleFinerTap, TapDownDetails{{}, {}, lastPointerDownEvent_
                                                                ? std::optional(lastPointerDownEvent_->kind)
                                                                : std::nullopt});
  for (const auto& [pointer, t] : std::map(trackers_)) t->entry.resolve(GestureDisposition::accepted);
  reset();
}

void DoubleFinerTapGestureRecognizer::reset() {
  firstTapDownTimer_.reset();
  rejectTrackers();
}

void DoubleFinerTapGestureRecognizer::rejectGesture(int pointer) {
  if (auto it = trackers_.find(pointer); it != trackers_.end()) reject(it->second);
}

}  // namespace ui_models
