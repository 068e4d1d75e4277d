#pragma once
// The window's three floating-box positions, made at first use with all three unset and
// read from their options once the session window starts (`load`). A write still
// waiting when the window goes is made then.
#include "ui_core/window_context.hpp"
#include "ui_remote/draggable_key_position.hpp"

namespace ui_remote {

class DraggablePositions {
 public:
  DraggablePositions();
  ~DraggablePositions();
  DraggablePositions(const DraggablePositions&) = delete;
  DraggablePositions& operator=(const DraggablePositions&) = delete;

  // The window's own, kept in its registry for as long as the window lives.
  static DraggablePositions& of(ui_core::WindowContext& w);

  // `chat`, `mobileActions` and `iosChat`, in that order, from the window's UI-only
  // options, their writes on the window's timers.
  void load(ui_core::WindowContext& w);
  void load(const PositionStore& store, ui_core::TimerFactory& timers);
  void flush();

  DraggableKeyPosition chat{QStringLiteral("draggablePositionChat")};
  DraggableKeyPosition mobileActions{QStringLiteral("draggablePositionMobile")};
  // Loaded and stored as the others; no view of this app moves it.
  DraggableKeyPosition iosChat{QStringLiteral("draggablePositionIOS")};
};

// The window's UI-only local options through its bridge.
PositionStore window_position_store(ui_core::WindowContext& w);

}  // namespace ui_remote
