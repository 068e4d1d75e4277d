#include <vector>

#include "gestures/tap_tracker.hpp"
#include "ui_models/touch_gestures.hpp"

namespace ui_models {

TapTrackingRecognizer::~TapTrackingRecognizer() = default;

std::shared_ptr<TapTracker> TapTrackingRecognizer::track(const PointerEvent& down) {
  const auto entry = dispatcher_.arena().add(down.pointer, *this);
  auto tracker = std::make_shared<TapTracker>(dispatcher_, down, entry, kDoubleTapMinTimeMs);
  trackers_[down.pointer] = tracker;
  tracker->startTrackingPointer(static_cast<const GestureRecognizer*>(this),
                                [this](const PointerEvent& e) { handleEvent(e); });
  return tracker;
}

void TapTrackingRecognizer::rejectTrackers() {
  std::vector<std::shared_ptr<TapTracker>> copy;
  for (const auto& [pointer, t] : trackers_) copy.push_back(t);
  for (const auto& t : copy) reject(t);
}

}  // namespace ui_models
