#pragma once
// Whether a session page holds the keyboard: its key focus node has the focus and the
// session's input model was told that input entered the image. The grab decides it anew
// at every event that can change it, retakes the keyboard after a full-screen change
// (when the system moves focus around and the application passes through inactive and
// hidden), and gives it up for good when the session moves to another window or the page
// goes. Window thread only.
//
// A page owns one KeyboardGrab over a GrabHost (QuickGrabHost is the one over a Quick
// window) and forwards to it:
//   pointer entry, exit, press      enterView, leaveView, onPointerDown
//   window focus, blur, minimise    onWindowFocus, onWindowBlur, onWindowMinimize
//   entering or leaving full screen onWindowFullScreenChanged, after StateGlobal's
//                                   full-screen flag was set
//   the tab controller's changes    onMacOSTabStateChanged
//   the application's lifecycle     didChangeAppLifecycleState (AppLifecycleObserver)
//   its key focus node's focus      onFocusChange
//   tab transfer, disposal          releaseMacOSRemoteInput
// The page's own steps of those events stay with it: the edge scroll, the toolbar's
// enter-or-leave callback, the exit's edge move, the wake lock and the pointer-lock
// recentring. `cursorOverImage` is the page's flag for the image view.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {
class DesktopTabController;
}

namespace ui_remote {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
QString lifecycleStateName(AppLifecycleState state);

// Tokens of the keyboard restores after full-screen changes: a newer one supersedes the
// older, so a late or duplicate restore does nothing.
class MacOSFullScreenFocusRecovery {
 public:
  int queue() {
    pending_ = ++last_;
    return *pending_;
  }
  // True, and the token no longer pending, when it is the pending one.
  bool consume(int token) {
    if (pending_ != token) return false;
    pending_.reset();
    return true;
  }
  void cancel() { pending_.reset(); }
  std::optional<int> pending() const { return pending_; }

 private:
  int last_ = 0;
  std::optional<int> pending_;
};

// What the grab reads of its window and page, and what it does to them.
class GrabHost {
 public:
  virtual ~GrabHost() = default;
  // StateGlobal's window-focused and full-screen flags.
  virtual bool windowFocused() const = 0;
  virtual void setWindowFocused(bool focused) = 0;
  virtual bool fullScreen() const = 0;
  // StateGlobal.getInputSource with force: the input source read afresh.
  virtual QString refreshInputSource() = 0;
  // The page's tab is the window's selected one (`isSelectedTab` below).
  virtual bool isSelectedTab() const = 0;
  // A dialog blocks the view (the page's blockable overlay is middle-blocked).
  virtual bool middleBlocked() const = 0;
  // The session input model's relative mouse mode, and its window focus and blur.
  virtual bool relativeMouseMode() const = 0;
  virtual void inputWindowFocus() = 0;
  virtual void inputWindowBlur() = 0;
  // The page's key focus node. A focus that arrives or leaves is reported to
  // KeyboardGrab::onFocusChange, at once or later.
  virtual bool hasKeyFocus() const = 0;
  virtual void requestKeyFocus() = 0;
  virtual void unfocusKey() = 0;
  // InputModel::enterOrLeave.
  virtual void enterOrLeave(bool enter) = 0;
  // Runs `run` once the next frame is drawn; asks for a frame so that one comes.
  virtual void afterNextFrame(std::function<void()> run) = 0;
  // Runs `run` after the event being handled.
  virtual void post(std::function<void()> run) = 0;
  virtual ui_core::TimerFactory& timers() = 0;
};

// True without a tab controller; else when its selected index names a tab whose key is
// `id`.
bool isSelectedTab(const ui_core::DesktopTabController* tabs, const QString& id);

class KeyboardGrab : public QObject {
  Q_OBJECT
 public:
  // `lifecycle`: the application's state when the page starts.
  KeyboardGrab(GrabHost& host, std::optional<AppLifecycleState> lifecycle);
  ~KeyboardGrab() override;

  // The pointer over the image: entry, exit, and a press in the image's region
  // (`imageRegion`) or in the quality monitor's, which does not engage the grab.
  void enterView();
  void leaveView();
  void onPointerDown(bool imageRegion);

  void onWindowFocus();
  void onWindowBlur();
  void onWindowMinimize();
  void onWindowFullScreenChanged() { queueMacOSKeyboardAfterFullScreen(); }
  void onMacOSTabStateChanged();
  void didChangeAppLifecycleState(AppLifecycleState state);
  // The key focus node gained (true) or lost the focus.
  void onFocusChange(bool focused);

  // Decides and applies the grab.
  void syncMacOSKeyboardGrab(bool reassert = false, bool allowInactiveLifecycle = false);
  void queueMacOSKeyboardAfterFullScreen(bool allowHiddenLifecycle = false);
  // For good: from then on no event takes the keyboard.
  void releaseMacOSRemoteInput();

  bool isMacOSKeyboardContextActive() const;

  // The pointer is over the remote image.
  ui_core::ObservableBool cursorOverImage;
  bool windowBlurred() const { return window_blurred_; }
  bool grabSuspended() const { return grab_suspended_; }
  bool inputEntered() const { return input_entered_; }
  bool inputReleased() const { return input_released_; }
  std::optional<AppLifecycleState> lifecycleState() const { return lifecycle_; }
  const MacOSFullScreenFocusRecovery& focusRecovery() const { return focus_recovery_; }

 private:
  void onMacOSFocusChange();
  void scheduleMacOSKeyboardAfterFullScreen(int token, bool allowHiddenLifecycle = false);
  void restoreMacOSKeyboardAfterFullScreen(int token, bool allowHiddenLifecycle);
  void leaveInput();

  GrabHost& host_;
  std::optional<AppLifecycleState> lifecycle_;
  bool window_blurred_ = false;
  bool grab_suspended_ = false;
  bool input_entered_ = false;
  bool input_released_ = false;
  bool pending_allow_inactive_lifecycle_ = false;
  MacOSFullScreenFocusRecovery focus_recovery_;
  // The zero-delay timers of scheduled restores; each removes itself when it fires.
  std::vector<std::unique_ptr<ui_core::Timer>> restore_timers_;
};

}  // namespace ui_remote
