#pragma once
// The page of one view-camera session tab: the remote-desktop page's twin that watches a
// peer's camera. It starts the session as a camera view with the tab's connection token,
// shows the picture and tells the input model itself when the pointer enters or leaves
// it; it has no keyboard grab, pointer lock, cursor toggles, Wayland fix or lifecycle
// observer, and its window events only keep the window-wide flags and the wakelock.
// Window thread.
#include "ui_core/shared_state.hpp"
#include "ui_remote/page_base.hpp"

namespace ui_remote {

class ViewCameraPage : public PageBase {
  Q_OBJECT
 public:
  ViewCameraPage(ui_core::WindowContext& w, const QJsonObject& arg, PageOptions options = PageOptions());
  ~ViewCameraPage() override;

  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowMinimize() override;
  void onWindowMaximize() override;
  void onWindowRestore() override;
  void onWindowEnterFullScreen() override;
  void onWindowLeaveFullScreen() override;
  void enterView() override;
  void leaveView(QPointF position) override;

  const ui_core::ObservableBool& cursorOverImage() const { return cursorOverImage_; }

 protected:
  void disposeSteps(bool closeSession) override;

 private:
  ui_core::ObservableBool cursorOverImage_;
};

}  // namespace ui_remote
