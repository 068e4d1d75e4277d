#pragma once
// The screen adjustor: fits a session window to its remote picture shown one remote pixel
// per screen pixel (view style "original"). The window gets the picture's size plus its own
// frame and the canvas insets, centred where it was and moved, never shrunk, inside the
// usable area of its screen; a picture that does not fit there is not fitted at all. The
// display menu offers it as "Adjust Window" and the resolutions run it after a switch.
// Failures of the window system or the host channel are logged, never shown. Window thread.
#include <QFuture>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_core/windows.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

// What one fit is computed from, in the window system's logical pixels.
struct WindowFitInput {
  // The window's frame now (position and size as the window system gives them).
  QRectF frame;
  // The view's size: what of the frame the window's own decorations leave.
  QSizeF view;
  // The remote picture at its canvas scale.
  QSizeF picture;
  // The canvas insets: left + right, top + bottom.
  QSizeF insets;
  // The usable area of the window's screen.
  QRectF screen;
};

// The fitted frame, or none when the frame and the view disagree, the frame would be below
// 300 either way or larger than the screen's usable area, or an input is not finite.
std::optional<QRectF> fitWindowFrame(const WindowFitInput& in);

// The screen that holds `frame`: the one with its centre, else the one it overlaps most;
// none when it lies on no screen.
std::optional<ui_core::ScreenInfo> screenOfFrame(const QRectF& frame, const std::vector<ui_core::ScreenInfo>& screens);

class ScreenAdjustor {
 public:
  static constexpr double kMinSide = 300;
  // The wait after leaving full screen before the screen is read again.
  static constexpr std::int64_t kLeaveFullscreenMs = 700;
  // The windowed canvas insets a full-screen window will have: a border of 1 on each side,
  // the tab bar of 28 and the border at the top.
  static constexpr double kWindowedInsetsH = 2, kWindowedInsetsV = 30;

  // `exitFullScreen`: run by every fit, before it measures.
  ScreenAdjustor(ui_models::FFI& ffi, std::function<void()> exitFullScreen);
  ~ScreenAdjustor();
  ScreenAdjustor(const ScreenAdjustor&) = delete;
  ScreenAdjustor& operator=(const ScreenAdjustor&) = delete;

  // Whether the window can be fitted now: view style "original", the only remote tab of its
  // window, a screen, and a fitted frame that fits (in full screen: with the windowed insets
  // and the host's work area).
  QFuture<bool> isWindowCanBeAdjusted();
  // Leaves full screen, waits 700 ms when it was on, and fits the window; the window is then
  // not maximised. Nothing happens when the window cannot be fitted.
  QFuture<void> doAdjustWindow();
  // The display menu's section: "Adjust Window" and a divider when the window can be fitted,
  // else nothing.
  QFuture<TextMenus> adjustWindow();
  // The window system's maximised state; none without the window.
  std::optional<bool> isWindowMaximized() const;
  // Reads the screen of the window again; none when the window is gone or hidden, or lies
  // on no screen (logged).
  void updateScreen();
  const std::optional<ui_core::ScreenInfo>& currentScreen() const { return screen_; }

 private:
  struct Alive;
  ui_core::WindowController* window() const;
  QFuture<std::optional<QRectF>> adjustedWindowFrame(QSizeF view, bool forMenu);
  QFuture<std::optional<QRectF>> effectiveScreenFrame(bool forMenu, const ui_core::ScreenInfo& screen);

  ui_models::FFI& ffi_;
  std::function<void()> exit_full_screen_;
  std::optional<ui_core::ScreenInfo> screen_;
  std::vector<std::unique_ptr<ui_core::Timer>> waits_;
  // Cleared when the adjustor goes: an answer that arrives later does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui_remote
