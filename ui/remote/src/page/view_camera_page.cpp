#include "ui_remote/view_camera_page.hpp"

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_remote {

ViewCameraPage::ViewCameraPage(ui_core::WindowContext& w, const QJsonObject& arg, PageOptions options)
    : PageBase(w, arg, PageKind::viewCamera, std::move(options)) {
  makeFfi();
  putFfi();
  addFirstImageStep();
  makeView();
  makeToolbar();
  // A press gives the picture the key focus, which holds it only: no key reaches the peer.
  startSession(start_);
  afterFrame([this] { showConnecting(); });
  w_.wakelock().enable(&wakelockKey_);
  (void)ffi_->qualityMonitorModel()->checkShowQualityMonitor();
  loadMobileActionsOverlayVisible();
  listenWindow();
  bindBlockableOverlay();
  afterFrame([this] { selectTab(); });
  watchBody();
}

ViewCameraPage::~ViewCameraPage() { close(); }

void ViewCameraPage::onWindowFocus() { w_.state().setFocused(true); }
void ViewCameraPage::onWindowBlur() { w_.state().setFocused(false); }
void ViewCameraPage::onWindowMinimize() { w_.wakelock().disable(&wakelockKey_); }
void ViewCameraPage::onWindowMaximize() { w_.wakelock().enable(&wakelockKey_); }
void ViewCameraPage::onWindowRestore() { w_.wakelock().enable(&wakelockKey_); }
void ViewCameraPage::onWindowEnterFullScreen() { w_.state().setFullscreen(true); }
void ViewCameraPage::onWindowLeaveFullScreen() { w_.state().setFullscreen(false); }

void ViewCameraPage::enterView() {
  stopSystemKeyPropagate(false);
  cursorOverImage_.set(true);
  notifyEnterOrLeaveImage(true);
  if (region_ && !region_->hasActiveFocus()) region_->forceActiveFocus(Qt::OtherFocusReason);
  ffi_->inputModel()->enterOrLeave(true);
}

void ViewCameraPage::leaveView(QPointF position) {
  if (ffi_->ffiModel()->keyboard()) ffi_->inputModel()->tryMoveEdgeOnExit(position);
  cursorOverImage_.set(false);
  notifyEnterOrLeaveImage(false);
  ffi_->inputModel()->enterOrLeave(false);
  stopSystemKeyPropagate(true);
}

void ViewCameraPage::disposeSteps(bool closeSession) {
  JVQ_INFO(kLogTarget, "VIEW CAMERA PAGE dispose session {} {}",
           ffi_->session().toString(QUuid::WithoutBraces).toStdString(), peer_.toStdString());
  step("textures", [&] { ffi_->textureModel()->onRemotePageDispose(closeSession); });
  if (closeSession) step("enterOrLeave", [&] { ffi_->inputModel()->enterOrLeave(false); });
  step("window events", [&] { stopListeningWindow(); });
  // The bar goes with the page; the user's own choice of showing it stays as stored.
  step("mobile actions", [&] { ffi_->dialogs().hideMobileActionsOverlay(false, nullptr); });
  step("after frame", [&] { after_frame_->cancel(); });
  disposeTail(closeSession);
}

}  // namespace ui_remote
