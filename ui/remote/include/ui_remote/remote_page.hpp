#pragma once
// The page of one remote-desktop session tab: it makes the session's container, puts it
// in the window's registry under the peer ID and starts the session; it shows the
// session's canvas, routes the window's focus, state and geometry events and the
// application's lifecycle to the session's input model, recentres the pointer lock after
// the window moved or resized, settles a Wayland peer's keyboard mode on "map", and on
// disposal closes the session unless it moves to another window. Window thread.
//
// The keyboard grab, the overlays' block state and the keyboard layout chooser come from
// their own classes: the page calls them through the virtual hooks marked "seam" below.
#include <QGuiApplication>

#include <memory>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_remote/page_base.hpp"

namespace ui_remote {

class RemotePage : public PageBase {
  Q_OBJECT
 public:
  // Recentring waits this long after the last window move or resize.
  static constexpr std::int64_t kPointerLockCenterDebounceMs = 100;

  // `arg`: the tab's argument (start_args_of); the page starts at once.
  RemotePage(ui_core::WindowContext& w, const QJsonObject& arg, PageOptions options = PageOptions());
  ~RemotePage() override;

  // The keyboard grab lets go for good before the session moves to another window.
  void releaseMacOSInputForTabTransfer() { releaseKeyboardGrab(); }

  // The window's events, as its listener.
  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowMinimize() override;
  void onWindowMaximize() override;
  void onWindowRestore() override;
  void onWindowResize() override;
  void onWindowMove() override;
  void onWindowEnterFullScreen() override;
  void onWindowLeaveFullScreen() override;
  // The pointer over the picture: entry, exit at a scene position, a press.
  void enterView() override;
  void leaveView(QPointF position) override;
  void onPointerDown() override;
  // The picture's key focus changed.
  void onKeyFocusChange(bool focused);

  const ui_core::ObservableBool& cursorOverImage() const { return cursorOverImage_; }
  bool windowBlurred() const { return windowBlurred_; }
  bool grabSuspended() const { return grabSuspended_; }
  bool waylandKeyboardNormalized() const { return waylandKeyboardNormalized_; }
  bool pointerLockCenterPending() const { return pointerLockCenterDebounceTimer_ && pointerLockCenterDebounceTimer_->active(); }

 protected:
  // Seam of the keyboard grab (KeyboardGrab over this page): bring focus and
  // InputModel::enterOrLeave in line with the page's state, restore the keyboard after a
  // full-screen change, let go for good, and hear the tab state, the lifecycle and the
  // picture's key focus. Until it is plugged in, the pointer region tells the input model
  // itself when the pointer enters and leaves.
  struct GrabSync {
    bool reassert = false;
    bool allowInactiveLifecycle = false;
  };
  virtual void syncKeyboardGrab(GrabSync) {}
  virtual void queueKeyboardRestore(bool /*allowHiddenLifecycle*/) {}
  virtual void cancelKeyboardRestore() {}
  virtual void releaseKeyboardGrab() {}
  virtual void onTabStateChanged() {}
  virtual void onAppLifecycleChanged(Qt::ApplicationState) {}
  virtual void onGrabFocusChange(bool /*focused*/) {}

  void disposeSteps(bool closeSession) override;

 private:
  bool relativeMouseMode() const;
  void updatePointerLockCenterIfNeeded();
  void normalizeWaylandKeyboardModeIfNeeded();
  void waylandFailed(const std::string& why);

  bool windowBlurred_ = false, grabSuspended_ = false;
  Qt::ApplicationState lifecycleState_ = Qt::ApplicationActive;
  QMetaObject::Connection lifecycle_, tabStateSubscription_, peerInfoWorker_;
  ui_core::ObservableBool cursorOverImage_;
  std::unique_ptr<ui_core::Timer> pointerLockCenterDebounceTimer_;
  bool peerInfoSet_ = false;
  bool waylandKeyboardNormalized_ = false, waylandKeyboardNormalizing_ = false;
};

}  // namespace ui_remote
