#include <algorithm>
#include <cmath>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_models/touch_gestures.hpp"

namespace ui_models {

namespace {
// Speed is estimated over the last stretch of a finger's path.
constexpr std::int64_t kVelocityWindowMs = 100;
constexpr std::size_t kMaxSamples = 20;

double length(const QPointF& p) { return std::hypot(p.x(), p.y()); }
}  // namespace

ScaleGestureRecognizer::~ScaleGestureRecognizer() = default;

void ScaleGestureRecognizer::addAllowedPointer(const PointerEvent& down) {
  entries_[down.pointer] = dispatcher_.arena().add(down.pointer, *this);
  dispatcher_.router().addRoute(down.pointer, static_cast<const GestureRecognizer*>(this),
                                [this](const PointerEvent& e) { handleEvent(e); });
  if (state_ == State::ready) {
    state_ = State::possible;
    scaleBase_ = scale_ = 1;
  } else if (state_ == State::started) {
    // A finger joining a gesture this recognizer already won is its too.
    entries_[down.pointer].resolve(GestureDisposition::accepted);
  }
}

void ScaleGestureRecognizer::handleEvent(const PointerEvent& e) {
  const std::int64_t now = dispatcher_.timers().steady_ms();
  switch (e.phase) {
    case TouchPhase::down:
    case TouchPhase::move: {
      const bool joined = !tracked_.contains(e.pointer);
      Tracked& t = tracked_[e.pointer];
      t.position = e.position;
      t.localPosition = e.localPosition;
      t.samples.push_back({now, e.position});
      if (t.samples.size() > kMaxSamples) t.samples.erase(t.samples.begin());
      if (!measure(joined)) return;
      break;
    }
    case TouchPhase::up:
    case TouchPhase::cancel: {
      auto it = tracked_.find(e.pointer);
      if (it == tracked_.end()) return;
      if (e.phase == TouchPhase::up) lastVelocity_ = velocityOf(it->second);
      else lastVelocity_ = {};
      stopTracking(e.pointer);
      if (!tracked_.empty()) measure(true);
      break;
    }
  }
  if (tracked_.empty()) return;
  if (state_ == State::possible &&
      (std::abs(span_ - initialSpan_) > kScaleSlop || length(focal_ - initialFocal_) > kPanSlop))
    resolveAll(GestureDisposition::accepted);
  // A finger landing or lifting is no update: the next move tells the new count.
  if (state_ == State::started && e.phase == TouchPhase::move && onUpdate) onUpdate(updateDetails());
}

bool ScaleGestureRecognizer::measure(bool reconfigured) {
  QPointF sum, localSum;
  for (const auto& [pointer, t] : tracked_) sum += t.position, localSum += t.localPosition;
  const double n = static_cast<double>(tracked_.size());
  const QPointF focal = sum / n, localFocal = localSum / n;
  double spread = 0;
  for (const auto& [pointer, t] : tracked_) spread += length(t.position - focal);
  spread /= n;
  // Fingers far enough apart overflow the sums: such a measurement is dropped.
  if (!std::isfinite(focal.x()) || !std::isfinite(focal.y()) || !std::isfinite(localFocal.x()) ||
      !std::isfinite(localFocal.y()) || !std::isfinite(spread))
    return false;
  if (reconfigured) {
    // A finger landing or lifting moves neither the focal point nor the scale.
    scaleBase_ = scale_;
    initialSpan_ = spread;
    initialFocal_ = focal;
    focalDelta_ = {};
  } else {
    const double scale = initialSpan_ > 0 ? scaleBase_ * spread / initialSpan_ : scale_;
    if (!std::isfinite(scale)) return false;
    focalDelta_ = localFocal - localFocal_;
    scale_ = scale;
  }
  focal_ = focal;
  localFocal_ = localFocal;
  span_ = spread;
  return true;
}

ScaleUpdateDetails ScaleGestureRecognizer::updateDetails() const {
  return {focal_, localFocal_, focalDelta_, scale_, static_cast<int>(tracked_.size())};
}

QPointF ScaleGestureRecognizer::velocityOf(const Tracked& t) const {
  if (t.samples.size() < 2) return {};
  const Sample& last = t.samples.back();
  auto first = std::find_if(t.samples.begin(), t.samples.end(),
                            [&](const Sample& s) { return last.ms - s.ms <= kVelocityWindowMs; });
  if (first == t.samples.end() || last.ms == first->ms) return {};
  const QPointF v = (last.position - first->position) * (1000.0 / static_cast<double>(last.ms - first->ms));
  const double speed = length(v);
  if (!std::isfinite(speed) || speed < kMinFlingVelocity) return {};
  return speed > kMaxFlingVelocity ? v * (kMaxFlingVelocity / speed) : v;
}

void ScaleGestureRecognizer::stopTracking(int pointer) {
  tracked_.erase(pointer);
  entries_.erase(pointer);
  dispatcher_.router().removeRoute(pointer, static_cast<const GestureRecognizer*>(this));
  if (!tracked_.empty()) return;
  const State was = std::exchange(state_, State::ready);
  if (was == State::started) {
    if (onEnd) onEnd({lastVelocity_, 0});
  } else if (was == State::possible) {
    resolveAll(GestureDisposition::rejected);
  }
  scaleBase_ = scale_ = 1;
}

void ScaleGestureRecognizer::resolveAll(GestureDisposition disposition) {
  std::vector<GestureArenaEntry> copy;
  for (const auto& [pointer, e] : entries_) copy.push_back(e);
  if (disposition == GestureDisposition::rejected) entries_.clear();
  for (const auto& e : copy) e.resolve(disposition);
}

void ScaleGestureRecognizer::acceptGesture(int) {
  if (state_ != State::possible) return;
  state_ = State::started;
  // Winning one finger (a lone member of its arena) wins the gesture: the fingers already
  // down are its too, as are those that join later. Else the first finger of a pinch
  // would still go to a tap at its lift.
  resolveAll(GestureDisposition::accepted);
  if (onStart) onStart({focal_, localFocal_, static_cast<int>(tracked_.size())});
}

void ScaleGestureRecognizer::rejectGesture(int pointer) {
  if (!tracked_.contains(pointer)) {
    entries_.erase(pointer);
    return;
  }
  // Lost without an end: a rejected gesture is not reported as ended.
  if (tracked_.size() == 1) state_ = State::ready;
  stopTracking(pointer);
  if (!tracked_.empty()) measure(true);
}

void ScaleGestureRecognizer::dispose() {
  resolveAll(GestureDisposition::rejected);
  for (auto it = tracked_.begin(); it != tracked_.end(); it = tracked_.erase(it))
    dispatcher_.router().removeRoute(it->first, static_cast<const GestureRecognizer*>(this));
  entries_.clear();
  state_ = State::ready;
}

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(TouchGestureDispatcher& dispatcher)
    : ScaleGestureRecognizer(dispatcher) {
  JVQ_DEBUG(kLogTarget, "CustomTouchGestureRecognizer init");
  onUpdate = [this](const ScaleUpdateDetails& d) { update(d); };
  onEnd = [this](const ScaleEndDetails& d) { end(d); };
}

namespace {
DragUpdateDetails drag_update(const ScaleUpdateDetails& d) {
  return {d.focalPointDelta, d.focalPoint, d.localFocalPoint};
}
}  // namespace

void CustomTouchGestureRecognizer::update(const ScaleUpdateDetails& d) {
  debounceTimer_.reset();
  if (d.pointerCount == 1 && currentState_ != GestureState::oneFingerPan) {
    onOneFingerStartDebounce(d);
  } else if (d.pointerCount == 2 && currentState_ != GestureState::twoFingerScale) {
    onTwoFingerStartDebounce(d);
  } else if (d.pointerCount == 3 && currentState_ != GestureState::threeFingerVerticalDrag) {
    currentState_ = GestureState::threeFingerVerticalDrag;
    JVQ_DEBUG(kLogTarget, "start threeFingerScale");
  }
  switch (currentState_) {
    case GestureState::none:
      break;
    case GestureState::oneFingerPan:
      if (onOneFingerPanUpdate) onOneFingerPanUpdate(drag_update(d));
      break;
    case GestureState::twoFingerScale:
      if (onTwoFingerScaleUpdate) onTwoFingerScaleUpdate(d);
      break;
    case GestureState::threeFingerVerticalDrag:
      if (onThreeFingerVerticalDragUpdate) onThreeFingerVerticalDragUpdate(drag_update(d));
      break;
  }
}

void CustomTouchGestureRecognizer::startOneFingerPan(const ScaleUpdateDetails& d, const char* line) {
  currentState_ = GestureState::oneFingerPan;
  if (onOneFingerPanStart) onOneFingerPanStart({d.focalPoint, d.localFocalPoint, std::nullopt});
  JVQ_DEBUG(kLogTarget, "{}", line);
}

void CustomTouchGestureRecognizer::startTwoFingerScale(const ScaleUpdateDetails& d, const char* line) {
  currentState_ = GestureState::twoFingerScale;
  if (onTwoFingerScaleStart) onTwoFingerScaleStart({d.focalPoint, d.localFocalPoint, d.pointerCount});
  JVQ_DEBUG(kLogTarget, "{}", line);
}

void CustomTouchGestureRecognizer::onOneFingerStartDebounce(const ScaleUpdateDetails& d) {
  if (currentState_ == GestureState::none) {
    startOneFingerPan(d, "start oneFingerPan");
    return;
  }
  debounceTimer_ = dispatcher_.timers().single_shot(
      kStateDebounceMs, [this, d] { startOneFingerPan(d, "debounce start oneFingerPan"); });
}

void CustomTouchGestureRecognizer::onTwoFingerStartDebounce(const ScaleUpdateDetails& d) {
  if (currentState_ == GestureState::threeFingerVerticalDrag) {
    debounceTimer_ = dispatcher_.timers().single_shot(
        kStateDebounceMs, [this, d] { startTwoFingerScale(d, "debounce start twoFingerScale"); });
    return;
  }
  startTwoFingerScale(d, "start twoFingerScale");
}

void CustomTouchGestureRecognizer::end(const ScaleEndDetails& d) {
  JVQ_DEBUG(kLogTarget, "ScaleGestureRecognizer onEnd");
  debounceTimer_.reset();
  switch (currentState_) {
    case GestureState::twoFingerScale:
      JVQ_DEBUG(kLogTarget, "TwoFingerState.scale onEnd");
      if (onTwoFingerScaleEnd) onTwoFingerScaleEnd(d);
      break;
    case GestureState::oneFingerPan:
      JVQ_DEBUG(kLogTarget, "OneFingerState.pan onEnd");
      if (onOneFingerPanEnd) onOneFingerPanEnd({d.velocity, {}});
      break;
    case GestureState::threeFingerVerticalDrag:
      JVQ_DEBUG(kLogTarget, "ThreeFingerState.vertical onEnd");
      break;
    case GestureState::none:
      break;
  }
  debounceTimer_ = dispatcher_.timers().single_shot(kStateDebounceMs,
                                                    [this] { currentState_ = GestureState::none; });
}

void CustomTouchGestureRecognizer::rejectGesture(int pointer) {
  ScaleGestureRecognizer::rejectGesture(pointer);
  if (currentState_ == GestureState::oneFingerPan && onOneFingerPanCancel) onOneFingerPanCancel();
  currentState_ = GestureState::none;
}

}  // namespace ui_models
