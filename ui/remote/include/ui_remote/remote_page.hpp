#pragma once
// The page of one remote-desktop session tab: it makes the session's container, puts it
// in the window's registry under the peer ID and starts the session; it shows the
// session's canvas, routes the window's focus, state and geometry events and the
// application's lifecycle to the session's input model, recentres the pointer lock after
// the window moved or resized, settles a Wayland peer's keyboard mode on "map", and on
// disposal closes the session unless it moves to another window. Window thread.
//
// The keyboard goes to the peer through the page's key focus scope while its keyboard
// grab holds it; the page forwards the grab its pointer and window events.
#include <memory>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_remote/keyboard_grab.hpp"
#include "ui_remote/page_base.hpp"

namespace ui_remote {

class QuickGrabHost;
class RawKeyFocusScope;
class RemoteToolbar;
class VqkCallHud;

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

  const ui_core::ObservableBool& cursorOverImage() const { return grab_->cursorOverImage; }
  bool windowBlurred() const { return grab_->windowBlurred(); }
  bool grabSuspended() const { return grab_->grabSuspended(); }
  const KeyboardGrab& keyboardGrab() const { return *grab_; }
  RawKeyFocusScope& keyFocusScope() const { return *scope_; }
  bool waylandKeyboardNormalized() const { return waylandKeyboardNormalized_; }
  // The call HUD, product look only.
  VqkCallHud* callHud() const { return callHud_.get(); }
  bool pointerLockCenterPending() const { return pointerLockCenterDebounceTimer_ && pointerLockCenterDebounceTimer_->active(); }

 protected:
  // The grab lets go for good (tab transfer, disposal).
  virtual void releaseKeyboardGrab();

  void disposeSteps(bool closeSession) override;

 private:
  bool relativeMouseMode() const;
  // The image view follows the peer's cursor and keyboard states and the grab's pointer flag.
  void followCursorStates();
  void updatePointerLockCenterIfNeeded();
  void normalizeWaylandKeyboardModeIfNeeded();
  void waylandFailed(const std::string& why);

  // The key focus node: the body's black area, which the base owns.
  RawKeyFocusScope* scope_ = nullptr;
  std::unique_ptr<RawKeyFocusScope> viewless_scope_;
  std::unique_ptr<QuickGrabHost> grabHost_;
  std::unique_ptr<KeyboardGrab> grab_;
  // The product look's call HUD over the picture.
  std::unique_ptr<VqkCallHud> callHud_;
  QMetaObject::Connection peerInfoWorker_;
  std::vector<std::shared_ptr<ui_core::ObservableBool>> cursor_states_;
  std::unique_ptr<ui_core::Timer> pointerLockCenterDebounceTimer_;
  bool peerInfoSet_ = false;
  bool waylandKeyboardNormalized_ = false, waylandKeyboardNormalizing_ = false;
};

}  // namespace ui_remote
