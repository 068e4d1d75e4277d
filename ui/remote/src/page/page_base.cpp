#include "ui_remote/page_base.hpp"

#include <QHoverEvent>
#include <QPromise>
#include <QQuickWindow>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "page/after_frame.hpp"
#include "remote_items.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_remote/image_view.hpp"
#include "ui_remote/kb_layout_type.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/toolbar_state.hpp"

namespace ui_remote {

namespace {


ui_core::WindowType window_type_of(PageKind kind) {
  return kind == PageKind::viewCamera ? ui_core::WindowType::ViewCamera : ui_core::WindowType::RemoteDesktop;
}

QQuickWindow* window_of(ui_core::WindowContext& w, const PageOptions& options) {
  if (options.area && options.area->window()) return options.area->window();
  return qobject_cast<QQuickWindow*>(w.attachedWindow());
}

}  // namespace

PageBase::PageBase(ui_core::WindowContext& w, const QJsonObject& arg, PageKind kind, PageOptions options)
    : w_(w),
      pages_(RemotePages::of(w)),
      kind_(kind),
      options_(std::move(options)),
      peer_(arg.value(QStringLiteral("id")).toString()),
      arg_(arg),
      start_(start_args_of(arg, window_type_of(kind))) {
  ui_core::initSharedStates(w.registry(), peer_);
  blockableOverlayState_ = std::make_unique<BlockableOverlayState>();
  std::unique_ptr<ui_core::FrameTicker> ticker;
  if (options_.ticker)
    ticker = options_.ticker();
  else if (QQuickWindow* window = window_of(w, options_))
    ticker = std::make_unique<ui_core::QuickFrameTicker>(window);
  after_frame_ = std::make_unique<AfterFrame>(std::move(ticker));
}

PageBase::~PageBase() {
  // A page dropped before its disposal finished: what is left of the close runs now (its
  // bridge goes after this page), and the last steps with it.
  if (!closing_) JVQ_WARN(kLogTarget, "a page of {} went without disposal", peer_.toStdString());
  toolbar_.reset();
  if (ffi_) ffi_->finishClose();
  if (disposed_ && !disposed_->future().isFinished()) finishTail();
  after_frame_.reset();
  stopListeningWindow();
  canvas_.reset();
}

void PageBase::makeFfi() {
  ffi_ = std::make_shared<ui_models::FFI>(w_, session_of(arg_));
  mobile_ = std::make_unique<MobileActionsOverlay>(*ffi_, *blockableOverlayState_);
  chat_ = std::make_unique<ChatWindowOverlay>(*ffi_, *blockableOverlayState_);
}

void PageBase::makeToolbar() {
  if (!options_.area) return;
  if (!options_.toolbarState) ownToolbarState_ = std::make_unique<ToolbarState>(w_);
  ToolbarHooks hooks;
  hooks.setImageHoverListener = [this](int key, std::function<void(bool)> listener) {
    setOnEnterOrLeaveImage(key, std::move(listener));
  };
  hooks.clearImageHoverListener = [this](int key) { clearOnEnterOrLeaveImage(key); };
  hooks.ticker = options_.ticker;
  hooks.callMainWindow = [this](const QString& method, const QJsonValue& arg) {
    if (!bus_)
      return QtFuture::makeExceptionalFuture<QJsonValue>(
          std::make_exception_ptr(std::runtime_error("the page has no window bus")));
    return bus_->call(busWindow_, 0, method, arg);
  };
  toolbar_ = std::make_unique<RemoteToolbar>(w_, peer_, *ffi_, options_.toolbarState ? *options_.toolbarState : *ownToolbarState_,
                                             std::move(hooks), options_.area, canvas_ ? canvas_->item() : nullptr);
}

void PageBase::bindBlockableOverlay() { blockableOverlayState_->applyFfi(*ffi_); }

void PageBase::renewBlockableOverlay() {
  auto fresh = std::make_unique<BlockableOverlayState>();
  fresh->applyFfi(*ffi_);
  if (overlayView_) {
    overlayView_->setProperty("state", QVariant::fromValue<QObject*>(fresh.get()));
    fresh->layer().setAttached(true);
  }
  mobile_->setOverlay(*fresh);
  chat_->setOverlay(*fresh);
  std::unique_ptr<BlockableOverlayState> old = std::exchange(blockableOverlayState_, std::move(fresh));
  old->layer().setAttached(false);
  // The view let go of it as its property changed; what it queued for it may still run.
  old.release()->deleteLater();
}

void PageBase::putFfi() {
  w_.registry().put(ffi_, tag());
}

QString PageBase::tag() const {
  return ui_models::FFI::tag(
      kind_ == PageKind::viewCamera ? ui_models::ConnType::viewCamera : ui_models::ConnType::defaultConn, peer_);
}

void PageBase::makeView(std::unique_ptr<QQuickItem> desktop, std::unique_ptr<QQuickItem> around) {
  if (!options_.area) return;
  // The body lies under the page's blockable overlay, which the session's dialogs show in.
  overlayView_ = make_remote_item(w_.engine(), "BlockableOverlay.qml",
                                  {{QStringLiteral("state"), QVariant::fromValue<QObject*>(blockableOverlayState_.get())}});
  QQuickItem* covered = overlayView_ ? overlayView_->findChild<QQuickItem*>(QStringLiteral("blockableContent")) : nullptr;
  if (overlayView_) overlayView_->setParentItem(options_.area);
  desktop_ = desktop ? std::move(desktop) : std::make_unique<QQuickItem>();
  desktop_->setObjectName(desktop_->objectName().isEmpty() ? QStringLiteral("desktop") : desktop_->objectName());
  QQuickItem* host = covered ? covered : options_.area;
  desktop_->setParentItem(host);
  const auto fill = [](QQuickItem* item, QQuickItem* parent) {
    const auto fit = [item, parent] { item->setSize(parent->size()); };
    fit();
    QObject::connect(parent, &QQuickItem::widthChanged, item, fit);
    QObject::connect(parent, &QQuickItem::heightChanged, item, fit);
  };
  fill(desktop_.get(), host);
  QQuickItem* image_area = desktop_.get();
  if (around) {
    around_ = std::move(around);
    around_->setParentItem(desktop_.get());
    fill(around_.get(), desktop_.get());
    image_area = around_.get();
  }
  canvas_ = std::make_unique<ImageView>(w_.engine(), *ffi_, image_area, start_.display.value_or(0),
                                        kind_ == PageKind::viewCamera);
  // 10 px from the top and the right of the image view, over the picture.
  if (canvas_->item()) quality_ = std::make_unique<QualityMonitor>(*ffi_, canvas_->item(), canvas_->item());
  region_ = canvas_->pointerRegion();
  touch_ = canvas_->touchRegion();
  if (!region_) return;
  // In the product look the remote desktop's last pictures become the peer's preview,
  // once one came.
  canvas_->capture()->setCapture(
      [this] { return kind_ == PageKind::remoteDesktop && firstImageReceived_ && w_.product(); });
  region_->onPointerDown = [this] {
    if (mounted_) onPointerDown();
  };
  // The region's hover is the picture's entry and exit; it goes on to the region.
  region_->installEventFilter(this);
}

bool PageBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == region_.get() && mounted_) {
    if (event->type() == QEvent::HoverEnter) enterView();
    if (event->type() == QEvent::HoverLeave)
      leaveView(region_->mapToScene(static_cast<QHoverEvent*>(event)->position()));
  }
  return false;
}

void PageBase::startSession(const ui_models::StartArgs& args) {
  QPointer<PageBase> self(this);
  // Whether anything was ever drawn, whatever the page's own first-image step does.
  ffi_->imageModel()->addCallbackOnFirstImage([self](const QString&) {
    if (!self) return;
    self->firstImageReceived_ = true;
    // The container dismissed the dialogs as the picture came; one shown since (a
    // connection that broke right after) stays.
    self->renderBody(false);
  });
  connect(ffi_.get(), &ui_models::FFI::sessionEnded, this, [this] {
    if (!mounted_ || pictured()) return;
    ended_ = true;
    // Before the after-frame step the error box comes with it.
    if (start_step_ran_) showStartError();
  });
  started_ = ffi_->start(args);
}

bool PageBase::pictured() const {
  // The container marks the picture at once; the page's own step runs after its chain.
  return firstImageReceived_ || !ffi_->ffiModel()->waitForFirstImage;
}

void PageBase::afterFrame(std::function<void()> work) {
  QPointer<PageBase> self(this);
  after_frame_->queue([self, work = std::move(work)] {
    if (self && self->mounted_) work();
  });
}

void PageBase::showConnecting() {
  start_step_ran_ = true;
  if (!started_ || ended_) {
    showStartError();
    return;
  }
  // The first picture came before this frame: nothing is connecting any more.
  if (pictured()) return;
  // A session taken over from another window is connected: its picture comes with its
  // data from there.
  if (start_.tabWindowId) return;
  QPointer<ui_core::WindowContext> w(&w_);
  const QString peer = peer_;
  connecting_tag_ = ffi_->dialogs().showLoading(w_.translate(QStringLiteral("Connecting...")), [w, peer] {
    if (w) ui_core::closeConnection(*w, peer);
  });
}

void PageBase::showStartError() {
  ui_core::OverlayDialogManager& dialogs = ffi_->dialogs();
  dialogs.dismissAll();
  QPointer<ui_core::WindowContext> w(&w_);
  const QString peer = peer_;
  auto closeTab = [w, peer] {
    if (w) ui_core::closeConnection(*w, peer);
  };
  auto model = std::make_unique<ui_core::MessageBoxModel>();
  ui_core::msgboxContent(*model, w_, QStringLiteral("error"), w_.translate(QStringLiteral("Connection Error")),
                         w_.translate(QStringLiteral("Failed to connect")));
  model->owned.push_back(
      std::make_unique<ui_core::DialogButtonModel>(w_.translate(QStringLiteral("Close")), false, closeTab));
  ui_core::DialogRequest request;
  request.view = ui_core::kMessageBoxView;
  request.content = std::move(model);
  request.tag = ffi_->session().toString(QUuid::WithoutBraces) + QStringLiteral("-start-failed");
  request.onSubmit = closeTab;
  request.onCancel = closeTab;
  connecting_tag_ = *request.tag;
  JVQ_WARN(kLogTarget, "the session of {} did not start", peer_.toStdString());
  dialogs.show(std::move(request));
}

void PageBase::listenWindow() {
  QQuickWindow* window = window_of(w_, options_);
  if (!window) return;
  auto state = std::make_shared<Qt::WindowStates>(window->windowStates());
  window_connections_.push_back(connect(window, &QWindow::activeChanged, this, [this, window] {
    if (!mounted_) return;
    if (window->isActive())
      onWindowFocus();
    else
      onWindowBlur();
  }));
  window_connections_.push_back(
      connect(window, &QWindow::windowStateChanged, this, [this, window, state](Qt::WindowState) {
        if (!mounted_) return;
        const Qt::WindowStates before = *state, now = window->windowStates();
        *state = now;
        if (before.testFlag(Qt::WindowFullScreen) && !now.testFlag(Qt::WindowFullScreen)) onWindowLeaveFullScreen();
        if (now.testFlag(Qt::WindowMinimized))
          onWindowMinimize();
        else if (now.testFlag(Qt::WindowFullScreen)) {
          // Only the change into full screen: the window manager may state it again.
          if (!before.testFlag(Qt::WindowFullScreen)) onWindowEnterFullScreen();
        }
        else if (now.testFlag(Qt::WindowMaximized))
          onWindowMaximize();
        else
          onWindowRestore();
      }));
  for (auto moved : {&QWindow::xChanged, &QWindow::yChanged})
    window_connections_.push_back(connect(window, moved, this, [this] {
      if (mounted_) onWindowMove();
    }));
  for (auto resized : {&QWindow::widthChanged, &QWindow::heightChanged})
    window_connections_.push_back(connect(window, resized, this, [this] {
      if (mounted_) onWindowResize();
    }));
}

void PageBase::stopListeningWindow() {
  for (const auto& c : window_connections_) disconnect(c);
  window_connections_.clear();
}

void PageBase::selectTab() {
  ui_core::DesktopTabController* tabs = w_.tabs();
  if (tabs && tabs->onSelected) tabs->onSelected(peer_);
}

void PageBase::watchBody() {
  ui_models::FfiModel* model = ffi_->ffiModel();
  connect(model, &ui_models::FfiModel::changed, this, [this, model] {
    if (!mounted_) return;
    // The displays shown get their textures as the peer's displays become known.
    ffi_->textureModel()->updateCurrentDisplay(start_.display.value_or(0));
    const std::pair<bool, bool> body{model->pi.isSet, model->waitForFirstImage};
    if (body_ != body) renderBody();
  });
  renderBody();
}

void PageBase::renderBody(bool dismiss) {
  if (!mounted_ || !ffi_) return;
  const ui_models::FfiModel& model = *ffi_->ffiModel();
  body_ = std::pair<bool, bool>{model.pi.isSet, model.waitForFirstImage};
  if (!model.pi.isSet || model.waitForFirstImage) return;
  // Right after a privacy-mode toggle its dialogs and the block state stay.
  if (pages_.privacyToggledLately(ffi_->session())) return;
  if (dismiss) ffi_->dialogs().dismissAll();
  renewBlockableOverlay();
}

void PageBase::setOnEnterOrLeaveImage(int owner, std::function<void(bool)> callback) {
  onEnterOrLeaveImageOwner_ = owner;
  onEnterOrLeaveImage_ = std::move(callback);
}

void PageBase::clearOnEnterOrLeaveImage(int owner) {
  if (onEnterOrLeaveImageOwner_ != owner) return;
  onEnterOrLeaveImageOwner_.reset();
  onEnterOrLeaveImage_ = nullptr;
}

void PageBase::notifyEnterOrLeaveImage(bool entered) {
  if (!onEnterOrLeaveImage_) return;
  try {
    onEnterOrLeaveImage_(entered);
  } catch (...) {
    // The toolbar's collapse may miss one entry; the page's own steps go on.
  }
}

void PageBase::addFirstImageStep() {
  QPointer<PageBase> self(this);
  ffi_->imageModel()->addCallbackOnFirstImage([self](const QString&) {
    if (!self || !self->mounted_) return;
    self->showKBLayoutTypeChooserIfNeeded();
    ui_models::FFI& ffi = *self->ffi_;
    const bool recording = bridge::call_guarded(ui_abi::Op::sessionGetIsRecording,
                                                [&] { return ffi.impl().sessionGetIsRecording(ffi.session()); });
    ffi.recordingModel()->updateStatus(recording);
  });
}

void PageBase::showKBLayoutTypeChooserIfNeeded() {
  ui_remote::showKBLayoutTypeChooserIfNeeded(w_, ffi_->ffiModel()->pi.platform, ffi_->dialogs());
}

void PageBase::stopSystemKeyPropagate(bool stopped) {
  bridge::call_guarded(ui_abi::Op::hostStopSystemKeyPropagate,
                       [&] { (void)ffi_->impl().hostStopSystemKeyPropagate(stopped); });
}

void PageBase::loadMobileActionsOverlayVisible() {
  const QString stored = bridge::call_guarded(
      ui_abi::Op::getLocalUiOption, [&] { return ffi_->impl().getLocalUiOption(QStringLiteral("showMobileActions")); });
  ffi_->dialogs().loadMobileActionsOverlayVisible(stored);
}

QQuickItem* PageBase::view() const { return canvas_ ? canvas_->item() : nullptr; }

QJsonValue PageBase::remoteWindowCoords(std::int64_t window, const std::optional<QRectF>& frame) {
  const std::optional<QRectF> displays = ffi_->ffiModel()->displaysRect();
  if (!displays) return {};
  if (!frame) {
    JVQ_WARN(kLogTarget, "Failed to get frame of window {}, it may be hidden", window);
    return {};
  }
  ui_models::CursorModel& cursor = *ffi_->cursorModel();
  cursor.moveLocal();
  const ui_models::CoordsRect rect{frame->left(), frame->top(), frame->width(), frame->height()};
  return QString::fromStdString(ffi_->canvasModel()->coords(rect, cursor.x, cursor.y).toJson());
}

void PageBase::useWindowBus(ui_core::WindowBus& bus, std::int64_t window) {
  bus_ = &bus;
  busWindow_ = window;
  ffi_->canvasModel()->bumpMouse = [&bus, window](int dx, int dy) {
    return bus.call(window, 0, QStringLiteral("bump_mouse"), QJsonObject{{"dx", dx}, {"dy", dy}})
        .then([](const QJsonValue& moved) { return moved.toBool(false); })
        .onFailed([](const std::exception& e) {
          JVQ_WARN(kLogTarget, "bump_mouse: {}", e.what());
          return false;
        });
  };
}

QFuture<void> PageBase::close() {
  if (closing_) return *closing_;
  mounted_ = false;
  const bool closeSession = pages_.takeCloseSessionOnDispose(kind_, peer_);
  disposed_ = std::make_shared<QPromise<void>>();
  disposed_->start();
  closing_ = disposed_->future();
  disposeSteps(closeSession);
  return *closing_;
}

void PageBase::step(const char* name, const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "disposing the page of {}: {} failed: {}", peer_.toStdString(), name, e.what());
  } catch (...) {
    JVQ_WARN(kLogTarget, "disposing the page of {}: {} failed", peer_.toStdString(), name);
  }
}

void PageBase::disposeTail(bool closeSession) {
  std::optional<QFuture<void>> closed;
  step("FFI.close", [&] { closed = ffi_->close(closeSession); });
  if (!closed) {
    finishTail();
    return;
  }
  bridge::when_done(
      *closed, this, [this] { finishTail(); },
      [this](const std::exception& e) {
        JVQ_WARN(kLogTarget, "disposing the page of {}: FFI.close failed: {}", peer_.toStdString(), e.what());
        finishTail();
      });
}

void PageBase::finishTail() {
  if (!disposed_ || disposed_->future().isFinished()) return;
  step("dismissAll", [&] { ffi_->dialogs().dismissAll(); });
  step("wakelock", [&] { w_.wakelock().disable(&wakelockKey_); });
  step("registry", [&] {
    // A later page of the same peer may have put its own already.
    if (w_.registry().find<ui_models::FFI>(tag()).value_or(nullptr) == ffi_) w_.registry().remove<ui_models::FFI>(tag());
  });
  step("removeSharedStates", [&] { ui_core::removeSharedStates(w_.registry(), peer_); });
  // Whoever waits may drop this page at once: the promise outlives its own finish.
  std::shared_ptr<QPromise<void>> disposed = disposed_;
  disposed->finish();
}

}  // namespace ui_remote
