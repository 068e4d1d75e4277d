#pragma once
// Showing and hiding the connection-manager window: the start-up form sets the window up
// (hidden or shown), later calls act only once that is done and only when the window is
// not already in the asked state (opacity 1 shown, 0 hidden).
#include <QSizeF>

#include <cstdint>
#include <functional>

namespace ui_core {
class WindowSystem;
}

namespace ui_cm {

inline constexpr QSizeF kCmWindowSize{300, 490};

class CmWindow {
 public:
  // `hideDock`: the core's mainHideDock.
  CmWindow(ui_core::WindowSystem& windows, std::int64_t id, std::function<void()> hideDock);
  void showCmWindow(bool isStartup = false);
  void hideCmWindow(bool isStartup = false);
  // Brings the window forward (restored, shown, focused).
  void windowOnTop();
  // Sized `width` x 490 (the chat beside the card widens it) at the top right of the screen,
  // so that a wider window grows to the left and stays on the screen.
  void placeTopRight(double width);
  // The first show or hide has completed.
  bool ready() const { return ready_; }

 private:
  ui_core::WindowSystem& windows_;
  std::int64_t id_;
  std::function<void()> hide_dock_;
  bool ready_ = false;
};

}  // namespace ui_cm
