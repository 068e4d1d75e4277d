#pragma once
// The main window in the product look: a minimum size that holds the shell, and a close
// button that hides the window while the process keeps running.
#include <QFuture>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <vector>

#include "ui_core/frames.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/windows.hpp"

namespace ui_core {

class WindowContext;

// Smaller than this the shell's sidebar and pages do not fit.
inline constexpr QSizeF kVqkMainWindowMinimum{1060, 700};
// What a window restored below the minimum becomes.
inline constexpr QSizeF kVqkMainWindowDefault{1240, 800};

// Only in the product look and a build that is not incoming-only: the minimum size, and a
// window below it resized and centred. Both are bounded by the visible frame of the
// first screen, so that a small screen still shows the whole window.
void vqkEnsureMainWindowSize(bool uiEnabled, bool incomingOnly, WindowController& window,
                             const std::vector<ScreenInfo>& screens);
// The same for window 0, with the window's look and the core's build flag; a missing
// window or a failing core changes nothing.
void vqkEnsureMainWindowSize(WindowContext& w, WindowSystem& windows);

// The main window's close listener in the product look: saves the frame at once, leaves
// full screen (then waits for the window manager's animation) and hides the window.
class VqkMainWindowCloser : public WindowListener {
 public:
  static constexpr std::int64_t kFullscreenExitMs = 700;
  VqkMainWindowCloser(WindowSystem& windows, WindowFrames& frames, TimerFactory& timers);
  // Completes once the window is hidden (cancelled when the closer goes first).
  QFuture<void> onWindowClose() override;

 private:
  WindowSystem& windows_;
  WindowFrames& frames_;
  TimerFactory& timers_;
  std::unique_ptr<Timer> wait_;
  // Continuations of a save hold it weakly: the closer may go while a save is pending.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace ui_core
