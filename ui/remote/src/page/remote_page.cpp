#include "ui_remote/remote_page.hpp"

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "page/after_frame.hpp"
#include "ui_remote/app_lifecycle.hpp"
#include "ui_remote/call_hud.hpp"
#include "ui_remote/image_view.hpp"
#include "ui_remote/quick_grab_host.hpp"
#include "ui_remote/raw_key_focus_scope.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/view_style_updater.hpp"
#include "ui_remote/wayland_keyboard_prompt.hpp"

namespace ui_remote {

using ui_abi::Op;

RemotePage::RemotePage(ui_core::WindowContext& w, const QJsonObject& arg, PageOptions options)
    : PageBase(w, arg, PageKind::remoteDesktop, std::move(options)) {
  makeFfi();
  ui_models::InputModel& input = *ffi_->inputModel();
  // The keyboard grab hears the application's lifecycle and the tab controller's changes
  // from here on.
  auto scope = std::make_unique<RawKeyFocusScope>();
  scope_ = scope.get();
  scope_->setInputModel(&input);
  grabHost_ = std::make_unique<QuickGrabHost>(w_, peer_, *scope_, input, [this] { return overlayMiddleBlocked(); });
  grab_ = std::make_unique<KeyboardGrab>(*grabHost_, AppLifecycleObserver::current());
  grabHost_->feed(*grab_);
  putFfi();
  QPointer<RemotePage> self(this);
  addFirstImageStep();
  // The canvas prepares the edge-scroll fallback on its own frames.
  if (options_.area) {
    // Around the image: the view style follows the area's size and pixel ratio. The input
    // model learns the image's size from its pointer region, which relative mouse mode
    // centres on.
    auto updater = std::make_unique<ViewStyleUpdater>();
    updater->setModels(ffi_->canvasModel(), nullptr);
    makeView(std::move(scope), std::move(updater));
    if (w_.product() && canvas_->item()) callHud_ = std::make_unique<VqkCallHud>(*ffi_, canvas_->item());
  } else {
    viewless_scope_ = std::move(scope);
  }
  if (region_) {
    // Keys come to the scope; the focus and the entered state are the grab's to give.
    region_->setOwnsKeyboard(false);
    followCursorStates();
  }
  makeToolbar();
  // Nothing while the pointer is locked to the peer.
  if (toolbar_) {
    ui_core::ObservableBool& relative = ffi_->inputModel()->relativeMouseModeState;
    const auto follow = [this, &relative] { toolbar_->setSuppressed(relative.value()); };
    connect(&relative, &ui_core::ObservableBool::changed, toolbar_.get(), follow);
    follow();
  }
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
  input.onRelativeMouseDisabled = [self] {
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


void RemotePage::followCursorStates() {
  ui_core::StateRegistry& r = w_.registry();
  const auto follow = [this](std::shared_ptr<ui_core::ObservableBool> from, auto apply) {
    if (!from) return;
    ui_core::ObservableBool* source = from.get();
    connect(source, &ui_core::ObservableBool::changed, this, apply);
    cursor_states_.push_back(std::move(from));
    apply();
  };
  auto show = ui_core::ShowRemoteCursorState.find(r, peer_).value_or(nullptr);
  auto moved = ui_core::RemoteCursorMovedState.find(r, peer_).value_or(nullptr);
  auto zoom = ui_core::PeerBoolOption::find(r, QStringLiteral("zoom-cursor"), peer_).value_or(nullptr);
  auto keyboard = ui_core::KeyboardEnabledState.find(r, peer_).value_or(nullptr);
  // The peer's cursor is painted while it is shown and the peer moved it.
  const auto painted = [this, show, moved] {
    if (canvas_) canvas_->cursorPainted.set(show && moved && show->value() && moved->value());
  };
  follow(show, painted);
  follow(moved, [this, moved, painted] {
    if (canvas_) canvas_->remoteCursorMoved.set(moved->value());
    painted();
  });
  follow(zoom, [this, zoom] {
    if (canvas_) canvas_->zoomCursor.set(zoom->value());
  });
  follow(keyboard, [this, keyboard] {
    if (canvas_) canvas_->keyboardEnabled.set(keyboard->value());
  });
  connect(&grab_->cursorOverImage, &ui_core::ObservableBool::changed, this, [this] {
    if (canvas_) canvas_->cursorOverImage.set(grab_->cursorOverImage.value());
  });
}

RemotePage::~RemotePage() { close(); }

bool RemotePage::relativeMouseMode() const { return ffi_->inputModel()->relativeMouseMode(); }

void RemotePage::enterView() {
  stopSystemKeyPropagate(false);
  ffi_->canvasModel()->rearmEdgeScroll();
  notifyEnterOrLeaveImage(true);
  grab_->enterView();
}

void RemotePage::leaveView(QPointF) {
  ffi_->canvasModel()->disableEdgeScroll();
  // The pointer region itself moves the peer's pointer to the edge it left by.
  notifyEnterOrLeaveImage(false);
  grab_->leaveView();
  stopSystemKeyPropagate(true);
}

void RemotePage::onPointerDown() { grab_->onPointerDown(true); }

void RemotePage::releaseKeyboardGrab() { grab_->releaseMacOSRemoteInput(); }

void RemotePage::onWindowFocus() { grab_->onWindowFocus(); }
void RemotePage::onWindowBlur() { grab_->onWindowBlur(); }

void RemotePage::onWindowMinimize() {
  w_.wakelock().disable(&wakelockKey_);
  grab_->onWindowMinimize();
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
  grab_->onWindowFullScreenChanged();
}

void RemotePage::onWindowLeaveFullScreen() {
  w_.state().setFullscreen(false);
  grab_->onWindowFullScreenChanged();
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
  step("tab state", [&] {
    if (ui_core::DesktopTabController* tabs = w_.tabs()) disconnect(tabs, nullptr, grab_.get(), nullptr);
  });
  step("lifecycle", [&] {
    grabHost_->stopObservingLifecycle();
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
  // The bar goes with the page; the user's own choice of showing it stays as stored.
  step("mobile actions", [&] { ffi_->dialogs().hideMobileActionsOverlay(false, nullptr); });
  if (closeSession)
    step("wayland prompt", [&] {
      clearWaylandKeyboardPromptSuppressedForConnection(session);
      pages_.forgetSession(ffi_->session());
    });
  disposeTail(closeSession);
}

}  // namespace ui_remote
