#pragma once
// One touch followed by a tap recognizer: where and with which buttons it went down, its
// arena entry, whether 40 ms have passed since, and its route to the recognizer.
#include <cmath>
#include <memory>

#include "ui_models/gesture_arena.hpp"

namespace ui_models {

struct TapTracker {
  TapTracker(TouchGestureDispatcher& dispatcher, const PointerEvent& down, GestureArenaEntry entry,
             std::int64_t minTimeMs)
      : router(dispatcher.router()),
        pointer(down.pointer),
        entry(entry),
        initialPosition(down.position),
        initialButtons(down.buttons),
        minTimeCountdown(dispatcher.timers().single_shot(minTimeMs, [this] { minTimeElapsed = true; })) {}
  TapTracker(const TapTracker&) = delete;
  TapTracker& operator=(const TapTracker&) = delete;
  ~TapTracker() { stopTrackingPointer(); }

  void startTrackingPointer(const void* owner, PointerRouter::Handler handler) {
    if (isTracking) return;
    isTracking = true;
    routeOwner = owner;
    router.addRoute(pointer, owner, std::move(handler));
  }
  void stopTrackingPointer() {
    if (!isTracking) return;
    isTracking = false;
    router.removeRoute(pointer, routeOwner);
  }
  bool isWithinGlobalTolerance(const PointerEvent& e, double tolerance) const {
    return std::hypot(e.position.x() - initialPosition.x(), e.position.y() - initialPosition.y()) <= tolerance;
  }
  bool hasElapsedMinTime() const { return minTimeElapsed; }
  bool hasSameButton(const PointerEvent& e) const { return e.buttons == initialButtons; }

  PointerRouter& router;
  const int pointer;
  const GestureArenaEntry entry;
  const QPointF initialPosition;
  const int initialButtons;
  bool minTimeElapsed = false;
  std::unique_ptr<ui_core::Timer> minTimeCountdown;
  bool isTracking = false;
  const void* routeOwner = nullptr;
};

}  // namespace ui_models
