#include "ui_remote/remote_page.hpp"

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "page/after_frame.hpp"
#include "ui_remote/wayland_keyboard_prompt.hpp"

namespace ui_remote {

using ui_abi::Op;

RemotePage::RemotePage(ui_core::WindowContext& w, const QJsonObject& arg, PageOptions options)
    : PageBase(w, arg, PageKind::remoteDesktop, std::move(options)) {
  makeFfi();
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    lifecycleState_ = app->applicationState();
    lifecycle_ = connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (!mounted_) return;
      lifecycleState_ = state;
      onAppLifecycleChanged(state);
    });
  }
  if (ui_core::DesktopTabController* tabs = w_.tabs())
    tabStateSubscription_ = connect(tabs, &ui_core::DesktopTabController::changed, this, [this] {
      if (mounted_) onTabStateChanged();
    });
  putFfi();
  QPointer<RemotePage> self(this);
  addFirstImageStep();
  // The canvas prepares the edge-scroll fallback on its own frames.
  makeView();
  if (region_)
    connect(region_.get(), &QQuickItem::activeFocusChanged, this, [this](bool focused) {
      if (mounted_) onKeyFocusChange(focused);
    });
  startSession(start_);
  afterFrame([this] { showConnecting(); });
  w_.wakelock().enable(&wakelockKey_);
  (void)ffi_->qualityMonitorModel()->checkShowQualityMonitor();
  loadMobileActionsOverlayVisible();
  afterFrame([this] {
    bridge::CorvellaImpl& impl = ffi_->impl();
    auto toggle = [&](const char* name) {
      return bridge::call_guarded(Op::sessionGetToggleOptionSync, [&] {
        return impl.sessionGetToggleOptionSync(ffi_->session(), QString::fromLatin1(name));
      });
    };
    const bool show = toggle("show-remote-cursor");
    if (auto s = ui_core::ShowRemoteCursorState.find(w_.registry(), peer_)) (*s)->set(show);
    const bool zoom = toggle("zoom-cursor");
    if (auto z = ui_core::PeerBoolOption::find(w_.registry(), QStringLiteral("zoom-cursor"), peer_)) (*z)->set(zoom);
  });
  listenWindow();
  bindBlockableOverlay();
  afterFrame([this] { selectTab(); });
  ffi_->inputModel()->onRelativeMouseDisabled = [self] {
    if (!self) return;
    if (self->pointerLockCenterDebounceTimer_) self->pointerLockCenterDebounceTimer_->cancel();
    self->pointerLockCenterDebounceTimer_.reset();
  };
  peerInfoSet_ = ffi_->ffiModel()->pi.isSet;
  peerInfoWorker_ = connect(ffi_->ffiModel(), &ui_models::FfiModel::changed, this, [this] {
    const bool set = ffi_->ffiModel()->pi.isSet;
    const bool became = set && !peerInfoSet_;
    peerInfoSet_ = set;
    if (became) normalizeWaylandKeyboardModeIfNeeded();
  });
  if (peerInfoSet_) normalizeWaylandKeyboardModeIfNeeded();
  watchBody();
}

RemotePage::~RemotePage() { close(); }

bool RemotePage::relativeMouseMode() const { return ffi_->inputModel()->relativeMouseMode(); }

void RemotePage::enterView() {
  stopSystemKeyPropagate(false);
  ffi_->canvasModel()->rearmEdgeScroll();
  cursorOverImage_.set(true);
  notifyEnterOrLeaveImage(true);
  grabSuspended_ = false;
  w_.getInputSource(true);
  syncKeyboardGrab({.reassert = true, .allowInactiveLifecycle = true});
}

void RemotePage::leaveView(QPointF) {
  ffi_->canvasModel()->disableEdgeScroll();
  // The pointer region itself moves the peer's pointer to the edge it left by.
  cursorOverImage_.set(false);
  notifyEnterOrLeaveImage(false);
  syncKeyboardGrab({});
  stopSystemKeyPropagate(true);
}

void RemotePage::onPointerDown() {
  if (windowBlurred_) {
    JVQ_WARN(kLogTarget, "Unexpected status: onPointerDown is triggered while the remote window is in blur status");
    windowBlurred_ = false;
  }
  if (!w_.state().isFocused()) w_.state().setFocused(true);
  cursorOverImage_.set(true);
  grabSuspended_ = false;
  const QString source = w_.getInputSource(true);
  syncKeyboardGrab({.reassert = source != QLatin1String(ui_models::kInputSourceUi), .allowInactiveLifecycle = true});
}

void RemotePage::onKeyFocusChange(bool focused) {
  JVQ_INFO(kLogTarget, "onFocusChange(window active:{}) {}", !windowBlurred_, focused);
  onGrabFocusChange(focused);
}

void RemotePage::onWindowFocus() {
  windowBlurred_ = false;
  w_.getInputSource(true);
  w_.state().setFocused(true);
  if (w_.state().fullscreen() && !relativeMouseMode()) queueKeyboardRestore(true);
  if (relativeMouseMode()) {
    if (!overlayMiddleBlocked()) {
      cursorOverImage_.set(true);
      grabSuspended_ = false;
    }
    ffi_->inputModel()->onWindowFocus();
  }
  syncKeyboardGrab({.reassert = true, .allowInactiveLifecycle = true});
}

void RemotePage::onWindowBlur() {
  windowBlurred_ = true;
  cancelKeyboardRestore();
  grabSuspended_ = true;
  w_.state().setFocused(false);
  syncKeyboardGrab({});
  if (relativeMouseMode()) ffi_->inputModel()->onWindowBlur();
}

void RemotePage::onWindowMinimize() {
  w_.wakelock().disable(&wakelockKey_);
  cancelKeyboardRestore();
  windowBlurred_ = true;
  cursorOverImage_.set(false);
  w_.state().setFocused(false);
  syncKeyboardGrab({});
  if (relativeMouseMode()) ffi_->inputModel()->onWindowBlur();
}

void RemotePage::onWindowMaximize() {
  w_.wakelock().enable(&wakelockKey_);
  updatePointerLockCenterIfNeeded();
}

void RemotePage::onWindowRestore() {
  // Still blurred until the window has the focus again.
  w_.wakelock().enable(&wakelockKey_);
  updatePointerLockCenterIfNeeded();
}

void RemotePage::onWindowResize() { updatePointerLockCenterIfNeeded(); }
void RemotePage::onWindowMove() { updatePointerLockCenterIfNeeded(); }

void RemotePage::onWindowEnterFullScreen() {
  w_.state().setFullscreen(true);
  queueKeyboardRestore(false);
}

void RemotePage::onWindowLeaveFullScreen() {
  w_.state().setFullscreen(false);
  queueKeyboardRestore(false);
}

void RemotePage::updatePointerLockCenterIfNeeded() {
  if (!relativeMouseMode()) return;
  if (pointerLockCenterDebounceTimer_) pointerLockCenterDebounceTimer_->cancel();
  QPointer<RemotePage> self(this);
  pointerLockCenterDebounceTimer_ = w_.timers().single_shot(kPointerLockCenterDebounceMs, [self] {
    if (!self || !self->mounted_ || !self->relativeMouseMode()) return;
    self->ffi_->inputModel()->updatePointerLockCenter();
  });
}

void RemotePage::waylandFailed(const std::string& why) {
  JVQ_WARN(kLogTarget, "Failed to normalize Wayland keyboard mode: {}", why);
  waylandKeyboardNormalizing_ = false;
}

void RemotePage::normalizeWaylandKeyboardModeIfNeeded() {
  if (!mounted_ || waylandKeyboardNormalized_ || waylandKeyboardNormalizing_) return;
  waylandKeyboardNormalizing_ = true;
  const QString map = QStringLiteral("map");
  try {
    const ui_models::PeerInfo& pi = ffi_->ffiModel()->pi;
    // Not settled: the next time the peer information is set it runs again.
    if (pi.platform != QLatin1String("Linux") || !pi.isWayland() ||
        !ffi_->impl().sessionIsKeyboardModeSupported(ffi_->session(), map)) {
      waylandKeyboardNormalizing_ = false;
      return;
    }
    QPointer<RemotePage> self(this);
    auto failed = [self](const std::exception& e) {
      if (self) self->waylandFailed(e.what());
    };
    bridge::when_done(
        ffi_->impl().sessionGetKeyboardMode(ffi_->session()), this,
        [self, map, failed](const std::optional<QString>& mode) {
          if (!self->mounted_) {
            self->waylandKeyboardNormalizing_ = false;
            return;
          }
          if (mode == map) {
            self->waylandKeyboardNormalized_ = true;
            self->waylandKeyboardNormalizing_ = false;
            return;
          }
          bridge::when_done(
              self->ffi_->impl().sessionSetKeyboardMode(self->ffi_->session(), map), self.data(),
              [self] {
                if (!self->mounted_) {
                  self->waylandKeyboardNormalizing_ = false;
                  return;
                }
                self->ffi_->inputModel()->updateKeyboardMode();
                self->waylandKeyboardNormalized_ = true;
                self->waylandKeyboardNormalizing_ = false;
              },
              failed);
        },
        failed);
  } catch (const std::exception& e) {
    waylandFailed(e.what());
  }
}

void RemotePage::disposeSteps(bool closeSession) {
  const QString session = ffi_->session().toString(QUuid::WithoutBraces);
  if (closeSession) step("releaseKeyboardGrab", [&] { releaseKeyboardGrab(); });
  step("tab state", [&] { disconnect(tabStateSubscription_); });
  step("lifecycle", [&] {
    disconnect(lifecycle_);
    after_frame_->cancel();
  });
  JVQ_INFO(kLogTarget, "REMOTE PAGE dispose session {} {}", session.toStdString(), peer_.toStdString());
  step("hostStopSystemKeyPropagate", [&] { stopSystemKeyPropagate(true); });
  step("pointer lock timer", [&] {
    if (pointerLockCenterDebounceTimer_) pointerLockCenterDebounceTimer_->cancel();
    pointerLockCenterDebounceTimer_.reset();
  });
  step("peer info worker", [&] { disconnect(peerInfoWorker_); });
  step("pointer lock hook", [&] { ffi_->inputModel()->onRelativeMouseDisabled = nullptr; });
  step("textures", [&] { ffi_->textureModel()->onRemotePageDispose(closeSession); });
  step("window events", [&] { stopListeningWindow(); });
  step("mobile actions", [&] { ffi_->dialogs().hideMobileActionsOverlay(); });
  if (closeSession)
    step("wayland prompt", [&] {
      clearWaylandKeyboardPromptSuppressedForConnection(session);
      pages_.forgetSession(ffi_->session());
    });
  disposeTail(closeSession);
}

}  // namespace ui_remote
