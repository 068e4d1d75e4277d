#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/steps.hpp"
#include "ui_models/chat.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/monitor.hpp"
#include "ui_models/peer_info.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

using ui_abi::Op;

QString CachedPeerData::toString() const {
  QJsonObject perms;
  for (auto it = permissions.begin(); it != permissions.end(); ++it)
    perms.insert(it.key(), it.value());
  const QJsonObject o{{"updatePrivacyMode", updatePrivacyMode},
                      {"peerInfo", peerInfo},
                      {"lastCursorId", lastCursorId},
                      {"permissions", perms},
                      {"secure", secure},
                      {"direct", direct},
                      {"streamType", streamType}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<CachedPeerData> CachedPeerData::fromString(const QString& text) {
  auto fail = [](const char* why) -> std::optional<CachedPeerData> {
    JVQ_WARN(kLogTarget, "Failed to parse CachedPeerData: {}", why);
    return std::nullopt;
  };
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError)
    return fail(error.errorString().toUtf8().constData());
  if (!doc.isObject()) return fail("not a JSON object");
  const QJsonObject o = doc.object();
  CachedPeerData d;
  for (auto [key, into] :
       {std::pair{"updatePrivacyMode", &d.updatePrivacyMode}, std::pair{"peerInfo", &d.peerInfo},
        std::pair{"lastCursorId", &d.lastCursorId}}) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) continue;
    if (!v.isObject()) return fail("a map that is not an object");
    *into = v.toObject();
  }
  const QJsonValue perms = o.value(QLatin1String("permissions"));
  if (!perms.isUndefined() && !perms.isObject()) return fail("permissions that are not an object");
  const QJsonObject po = perms.toObject();
  for (auto it = po.begin(); it != po.end(); ++it) {
    if (!it.value().isBool()) return fail("a permission that is not a bool");
    d.permissions.insert(it.key(), it.value().toBool());
  }
  for (auto [key, into] : {std::pair{"secure", &d.secure}, std::pair{"direct", &d.direct}}) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) continue;
    if (!v.isBool()) return fail("a flag that is not a bool");
    *into = v.toBool();
  }
  const QJsonValue stream = o.value(QLatin1String("streamType"));
  if (!stream.isUndefined() && !stream.isString()) return fail("a stream type that is not a text");
  d.streamType = stream.toString();
  return d;
}

namespace {
PersonalHashSync& hash_sync() {
  static PersonalHashSync sync;
  return sync;
}
}  // namespace

void set_personal_hash_sync(PersonalHashSync sync) { hash_sync() = std::move(sync); }
const PersonalHashSync& personal_hash_sync() { return hash_sync(); }

QFuture<void> SideModels::handle(const char* model, const char* method, const QJsonObject& event) {
  // By name only: the fields may hold what the log must not (hashes, file names).
  JVQ_DEBUG(kLogTarget, "{}.{}: \"{}\" not handled yet", model, method,
            event.value(QLatin1String("name")).toString().toStdString());
  return session_steps::ready();
}

namespace {

// A session's own side models: the chat's window toggle reaches its chat model.
class SessionSideModels : public SideModels {
 public:
  explicit SessionSideModels(FFI& ffi) : ffi_(&ffi) {}
  QFuture<void> handle(const char* model, const char* method, const QJsonObject& event) override {
    if (ffi_ && std::string_view(model) == "ChatModel" && std::string_view(method) == "toggleChatOverlay") {
      const QJsonValue x = event.value(QLatin1String("x")), y = event.value(QLatin1String("y"));
      std::optional<QPointF> at;
      if (x.isDouble() && y.isDouble()) at = QPointF(x.toDouble(), y.toDouble());
      // The session's own conversation first, then its window.
      const QString peer = event.value(QLatin1String("peer_id")).toString();
      if (!peer.isEmpty()) ffi_->chatModel()->changeCurrentKey(MessageKey{peer, clientModeID});
      ffi_->chatModel()->toggleChatOverlay(at);
      return session_steps::ready();
    }
    return SideModels::handle(model, method, event);
  }

 private:
  QPointer<FFI> ffi_;
};

}  // namespace

ImageModel::ImageModel(FFI& parent, bridge::CorvellaImpl& impl, QUuid session, bridge::GpuTextureRenderer* gpu)
    : parent_(&parent), source_(impl, session, gpu) {}

bool ImageModel::onRgba(int display) {
  const std::uint64_t before = source_.frames(display);
  source_.onItem(bridge::EventToUI{bridge::EventToUI::Rgba{display}});
  const bool drawn = source_.frames(display) != before;
  has_image_ = has_image_ || drawn;
  return drawn;
}

bool ImageModel::adopt(int display, const QImage& image) {
  const bool drawn = source_.adopt(display, image);
  has_image_ = has_image_ || drawn;
  return drawn;
}

QFuture<void> ImageModel::update() {
  has_image_ = false;
  return session_steps::ready();
}

namespace {

// The pictures a window that handed its session over left for the one taking it, by
// session (all windows run on this one thread).
std::map<QUuid, std::map<int, QImage>>& held_frames() {
  static std::map<QUuid, std::map<int, QImage>> held;
  return held;
}

bridge::CorvellaImpl& bridge_of(ui_core::WindowContext& w) {
  bridge::CorvellaImpl* impl = w.ffi().impl();
  if (!impl) throw std::logic_error("the window's bridge is not made");
  return *impl;
}

}  // namespace

FFI::FFI(ui_core::WindowContext& w, std::optional<QUuid> session) : w_(w), impl_(bridge_of(w)) {
  // The models read the session id as they are made.
  sessionId = session.value_or(QUuid::createUuid());
  // The window's pictures may go through the process's GPU texture renderer.
  image_ = std::make_unique<ImageModel>(*this, impl_, *sessionId, w.services().gpu_textures);
  ffi_model_ = std::make_unique<FfiModel>(*this);
  cursor_ = std::make_unique<CursorModel>(*this);
  canvas_ = std::make_unique<CanvasModel>(*this);
  input_ = std::make_unique<InputModel>(*this);
  texture_ = std::make_unique<TextureModel>(*this);
  side_ = std::make_unique<SessionSideModels>(*this);
  recording_ = std::make_unique<RecordingModel>(*this);
  quality_ = std::make_unique<QualityMonitorModel>(*this);
  elevation_ = std::make_unique<ElevationModel>();
  file_ = std::make_unique<FileModel>(*this);
  chat_ = std::make_unique<ChatModel>(*this, w.timers(), w.translate(QStringLiteral("Me")));
}

FFI::~FFI() {
  if (stream_) stream_->cancel();
}

ui_core::OverlayDialogManager& FFI::dialogs() {
  if (!dialogManager) {
    ui_core::WindowContext& w = w_;
    dialogManager = std::make_unique<ui_core::OverlayDialogManager>(
        w.back(), [&w] { return &w.root_layer(); }, w.product());
    dialogManager->translate = [&w](const QString& t) { return w.translate(t); };
  }
  return *dialogManager;
}

QString FFI::tag(ConnType type, const QString& peer) {
  switch (type) {
    case ConnType::fileTransfer:
      return QStringLiteral("ft_") + peer;
    case ConnType::portForward:
    case ConnType::rdp:
      return QStringLiteral("pf_") + peer;
    case ConnType::terminal:
      return QStringLiteral("terminal_") + peer;
    case ConnType::defaultConn:
    case ConnType::viewCamera:
      break;
  }
  return peer;
}

bool FFI::start(const StartArgs& a) {
  closed = false;
  if (a.isFileTransfer)
    connType = ConnType::fileTransfer;
  else if (a.isViewCamera)
    connType = ConnType::viewCamera;
  else if (a.isPortForward)
    connType = ConnType::portForward;
  else if (a.isTerminal)
    connType = ConnType::terminal;
  else {
    chat_->resetClientMode();
    connType = ConnType::defaultConn;
    canvas_->id = a.id;
    cursor_->peerId = a.id;
  }
  tab_window_ = a.tabWindowId;
  start_display_ = a.display;
  if (!a.tabWindowId) {
    (void)bridge::call_guarded(Op::sessionAddSync, [&] {
      return impl_.sessionAddSync(*sessionId, a.id, a.isFileTransfer, a.isViewCamera,
                                  a.isPortForward, a.isRdp, a.isTerminal, a.switchUuid,
                                  a.forceRelay, a.password, a.isSharedPassword, a.connToken);
    });
  } else if (a.display) {
    if (!a.displays) {
      JVQ_WARN(kLogTarget,
               "Unreachable, failed to add existed session to {}, the displays is null while "
               "display is {}",
               a.id.toStdString(), *a.display);
      return false;
    }
    QString failed;
    try {
      failed = impl_.sessionAddExistedSync(a.id, *sessionId, *a.displays, a.isViewCamera);
    } catch (const std::exception& e) {
      failed = QString::fromUtf8(e.what());
    }
    if (!failed.isEmpty()) {
      JVQ_WARN(kLogTarget, "Unreachable, failed to add existed session to {}, {}",
               a.id.toStdString(), failed.toStdString());
      return false;
    }
    ffi_model_->pi.currentDisplay = *a.display;
  }
  if (connType == ConnType::defaultConn || connType == ConnType::viewCamera)
    texture_->updateCurrentDisplay(a.display.value_or(0));
  input_->updateTrackpadSpeed();
  try {
    stream_ = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(
        !a.tabWindowId || !a.display || !a.displays
            ? impl_.sessionStart(*sessionId, a.id)
            : impl_.sessionStartWithDisplays(*sessionId, a.id, *a.displays));
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "the session of {} did not start: {}", a.id.toStdString(), e.what());
    return false;
  }
  dispatch_ = ffi_model_->startEventListener(*sessionId, a.id);
  image_->updateUserTextureRender();
  has_gpu_render_ = bridge::call_guarded(Op::mainHasGpuTextureRender,
                                         [&] { return impl_.mainHasGpuTextureRender(); });
  cached_requested_ = false;
  // The stream belongs to this container and goes with it: no item comes after.
  stream_->listen([this](const bridge::EventToUI& item) { onItem(item); },
                  [](std::exception_ptr) { JVQ_WARN(kLogTarget, "the session stream failed"); });
  id = a.id;
  return true;
}

bool FFI::displayInList(std::int64_t display) const {
  const auto& shown = ffi_model_->pi.displays;
  const std::int64_t count = shown.empty() ? kMaxDisplays : static_cast<std::int64_t>(shown.size());
  return display >= 0 && display < count;
}

void FFI::onItem(const bridge::EventToUI& item) {
  ++items_seen_;
  const auto* rgba = std::get_if<bridge::EventToUI::Rgba>(&item.v);
  if (closed) {
    // The core waits for each lent frame: given back, a session that lives on in another
    // window goes on.
    if (rgba)
      bridge::call_guarded(Op::sessionNextRgba, [&] {
        impl_.sessionNextRgba(*sessionId, static_cast<std::uint64_t>(rgba->field0));
      });
    return;
  }
  if (tab_window_ && !cached_requested_) {
    // Asked at once: the call itself is queued, and the item goes on below.
    cached_requested_ = true;
    requestCachedData();
  }
  if (const auto* e = std::get_if<bridge::EventToUI::Event>(&item.v)) return onEvent(e->field0);
  if (rgba) {
    if (!displayInList(rgba->field0)) {
      JVQ_WARN(kLogTarget, "a frame of display {}, which the peer does not have, given back",
               rgba->field0);
      if (rgba->field0 >= 0)
        bridge::call_guarded(Op::sessionNextRgba, [&] {
          impl_.sessionNextRgba(*sessionId, static_cast<std::uint64_t>(rgba->field0));
        });
      return;
    }
    if (image_->onRgba(static_cast<int>(rgba->field0))) onEvent2UIRgba();
    return;
  }
  if (const auto* c = std::get_if<bridge::EventToUI::Cursor>(&item.v)) {
    ffi_model_->handleCursorData(*c);
    return;
  }
  if (const auto* t = std::get_if<bridge::EventToUI::Texture>(&item.v)) {
    JVQ_INFO(kLogTarget, "EventToUI_Texture display:{}, gpuTexture:{}", t->field0, t->field1);
    if (!displayInList(t->field0)) return;
    if (!t->field1 || has_gpu_render_) {
      texture_->setTextureType(static_cast<int>(t->field0), t->field1);
      onEvent2UIRgba();
    } else {
      JVQ_INFO(kLogTarget, "the gpuTexture is not supported.");
    }
  }
}

void FFI::onEvent(const QString& text) {
  if (text == QLatin1String("close")) {
    closed = true;
    JVQ_INFO(kLogTarget, "Exit session event loop");
    emit sessionEnded();
    return;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    const QString why = error.error != QJsonParseError::NoError
                            ? error.errorString()
                            : QStringLiteral("not a JSON object");
    JVQ_WARN(kLogTarget, "json.decode fail1(): {}, {}", why.toStdString(),
             ui_core::redact_for_log(text.left(kMaxLoggedEventChars)).toStdString());
    return;
  }
  if (dispatch_) (void)dispatch_(doc.object());
}

void FFI::requestCachedData() {
  if (!tab_window_ || closed) return;
  const QJsonObject arg{{"id", id}, {"close", !start_display_.has_value()}};
  if (!askCachedData) {
    JVQ_WARN(kLogTarget, "Unreachable, the cached data is empty.");
    return;
  }
  bridge::when_done(
      askCachedData(*tab_window_, arg), this,
      [this](const std::optional<QString>& text) {
        if (!text || text->isEmpty()) {
          JVQ_WARN(kLogTarget, "Unreachable, the cached data is empty.");
          return;
        }
        std::optional<CachedPeerData> data = CachedPeerData::fromString(*text);
        if (!data) {
          JVQ_WARN(kLogTarget, "Unreachable, the cached data cannot be decoded.");
          return;
        }
        ffi_model_->setPermissions(data->permissions);
        bridge::when_done(
            ffi_model_->handleCachedPeerData(*data, id, !hasHeldFrames()), this,
            [this] {
              if (takeHeldFrames()) onEvent2UIRgba();
              const PeerInfo& pi = ffi_model_->pi;
              const ui_core::PeerDisplays shown{pi.currentDisplay,
                                                static_cast<int>(pi.displays.size())};
              bridge::when_done(
                  w_.sessionRefreshVideo(*sessionId, shown), this,
                  [this] {
                    const int display = ffi_model_->pi.currentDisplay;
                    if (display < 0) return;
                    (void)bridge::call_guarded(Op::sessionRequestNewDisplayInitMsgs, [&] {
                      return impl_.sessionRequestNewDisplayInitMsgs(
                          *sessionId, static_cast<std::uint64_t>(display));
                    });
                  },
                  session_steps::log_failure("sessionRefreshVideo"));
            },
            session_steps::log_failure("handleCachedPeerData"));
      },
      session_steps::log_failure("get_cached_session_data"));
}

void FFI::leaveHeldFrames() {
  std::map<int, QImage> frames;
  const int count = std::max<int>(1, static_cast<int>(ffi_model_->pi.displays.size()));
  for (int d = 0; d < count; ++d)
    if (QImage image = image_->source().image(d); !image.isNull()) frames[d] = image;
  if (frames.empty())
    held_frames().erase(*sessionId);
  else
    held_frames()[*sessionId] = std::move(frames);
}

bool FFI::hasHeldFrames() const { return held_frames().count(*sessionId) > 0; }

bool FFI::takeHeldFrames() {
  auto it = held_frames().find(*sessionId);
  if (it == held_frames().end()) return false;
  const std::map<int, QImage> frames = std::move(it->second);
  held_frames().erase(it);
  if (closed) return false;
  bool shown = false;
  for (const auto& [display, image] : frames)
    if (displayInList(display)) shown = image_->adopt(display, image) || shown;
  return shown;
}

QFuture<void> FFI::onEvent2UIRgba() {
  FfiModel& m = *ffi_model_;
  if (m.waitForImageDialogShown) {
    m.waitForImageDialogShown = false;
    if (m.waitForImageTimer) m.waitForImageTimer->cancel();
    clearWaitingForImage(dialogs(), *sessionId);
  }
  if (!m.waitForFirstImage) return session_steps::ready();
  m.waitForFirstImage = false;
  // The pending display stays: it is applied below.
  if (m.pendingMonitorRestoreTimer) m.pendingMonitorRestoreTimer->cancel();
  m.resetRestartReconnectState();
  dialogs().dismissAll();
  QPointer<FFI> self(this);
  auto steps = first_image_ = std::make_shared<session_steps::Chain>();
  steps->then([self] { return self ? self->canvas_->updateViewStyle() : session_steps::ready(); })
      .then([self] { return self ? self->canvas_->updateScrollStyle() : session_steps::ready(); })
      .then([self] {
        return self ? self->canvas_->initializeEdgeScrollEdgeThickness() : session_steps::ready();
      })
      .then([self] {
        if (self)
          for (const auto& f : self->image_->callbacksOnFirstImage) f(self->id);
        return session_steps::ready();
      });
  // The restore runs also when a step failed.
  return steps->run(this, [self] {
    if (self) self->applyPendingMonitorRestore();
  });
}

void FFI::applyPendingMonitorRestore() {
  const std::optional<int> pending = ffi_model_->pendingMonitorRestore;
  ffi_model_->cancelPendingMonitorRestore();
  if (!pending || closed) return;
  const int count = static_cast<int>(ffi_model_->pi.displays.size());
  if (*pending == -1 ? count < 1 : (*pending < 0 || *pending >= count)) return;
  openMonitorInTheSameTab(*pending, *this, ffi_model_->pi, false, false);
}

QFuture<void> FFI::close(bool closeSession) {
  closed = true;
  chat_->close();
  for (auto& [terminal, model] : terminals_) model->dispose();
  terminals_.clear();
  QPointer<FFI> self(this);
  auto steps = closing_ = std::make_shared<session_steps::Chain>();
  steps
      ->then([self] {
        if (!self || !self->image_->hasImage()) return session_steps::ready();
        const PeerInfo& pi = self->ffi_model_->pi;
        return self->canvas_->setCanvasConfig(pi.currentDisplay, self->cursor_->x,
                                              self->cursor_->y);
      })
      .then([self] {
        if (!self) return session_steps::ready();
        self->image_->callbacksOnFirstImage.clear();
        return self->image_->update();
      })
      .then([self] {
        if (!self) return session_steps::ready();
        self->cursor_->clear();
        self->ffi_model_->clear();
        self->canvas_->clear();
        self->input_->resetModifiers();
        self->input_->disposeRelativeMouseMode();
        return session_steps::ready();
      })
      .then([self, closeSession] {
        if (!self || !closeSession) return session_steps::ready();
        return bridge::call_guarded(Op::sessionClose,
                                    [&] { return self->impl_.sessionClose(*self->sessionId); });
      });
  return steps->run(this, [self] {
    if (!self) return;
    JVQ_INFO(kLogTarget, "model {} closed", self->id.toStdString());
    self->id.clear();
  });
}

void FFI::finishClose() {
  if (closing_) closing_->finish_now();
}

void FFI::login(const QString& osUsername, const QString& osPassword, const QString& password,
                bool remember) {
  (void)bridge::call_guarded(Op::sessionLogin, [&] {
    return impl_.sessionLogin(*sessionId, osUsername, osPassword, password, remember);
  });
}

void FFI::send2FA(const QString& code, bool trustThisDevice) {
  (void)bridge::call_guarded(
      Op::sessionSend2Fa, [&] { return impl_.sessionSend2Fa(*sessionId, code, trustThisDevice); });
}

void FFI::registerTerminalModel(int terminal, TerminalModel* model) {
  JVQ_INFO(kLogTarget, "[FFI] Registering terminal model for terminal {}", terminal);
  terminals_[terminal] = model;
}

void FFI::unregisterTerminalModel(int terminal) {
  JVQ_INFO(kLogTarget, "[FFI] Unregistering terminal model for terminal {}", terminal);
  terminals_.erase(terminal);
}

TerminalModel* FFI::terminalModel(int terminal) const {
  auto it = terminals_.find(terminal);
  return it == terminals_.end() ? nullptr : it->second;
}

void FFI::openTerminals() {
  // A model may unregister itself while it opens: walk a copy of the ids.
  std::vector<int> ids;
  for (const auto& [terminal, model] : terminals_) ids.push_back(terminal);
  for (int terminal : ids) {
    TerminalModel* model = terminalModel(terminal);
    if (!model) continue;
    bridge::when_done(
        model->openTerminal(model->opened()), this, [] {},
        [](const std::exception& e) { JVQ_WARN(kLogTarget, "[TerminalModel] Error opening terminal: {}", e.what()); });
  }
}

void FFI::routeTerminalResponse(const QJsonObject& event) {
  // A whole number names a terminal, or a text holding one, as the terminal itself reads it.
  const std::optional<int> id = wholeNumber(event.value(QLatin1String("terminal_id")));
  if (!id) return;
  auto it = terminals_.find(*id);
  if (it != terminals_.end()) it->second->handleTerminalResponse(event);
}

void clearWaitingForImage(ui_core::OverlayDialogManager& dialogs, const QUuid& session) {
  dialogs.dismissByTag(session.toString(QUuid::WithoutBraces) +
                       QStringLiteral("-waiting-for-image"));
}

namespace {

// The window's own container takes the connection manager's events into the window's
// server model and file log; the rest stays with the side models before it.
class GlobalSideModels : public SideModels {
 public:
  explicit GlobalSideModels(ui_core::WindowContext& w) : w_(&w) {}
  QFuture<void> handle(const char* model, const char* method, const QJsonObject& event) override {
    if (w_ && w_->globalFFI()) {
      const std::string_view m(method);
      if (std::string_view(model) == "ServerModel") {
        auto& server = w_->globalFFI()->model<ServerModel>(*w_);
        if (m == "addConnection") return done([&] { server.addConnection(event); });
        if (m == "onClientRemove") return done([&] { server.onClientRemove(event); });
        if (m == "setShowElevation") return done([&] { server.setShowElevationEvent(event); });
        if (m == "updateVoiceCallState") return done([&] { server.updateVoiceCallState(event); });
      } else if (std::string_view(model) == "CmFileModel" && m == "onFileTransferLog") {
        return done([&] { CmFileModel::of(*w_).onFileTransferLog(event); });
      }
    }
    return SideModels::handle(model, method, event);
  }

 private:
  template <class F>
  static QFuture<void> done(F&& f) {
    f();
    return session_steps::ready();
  }
  QPointer<ui_core::WindowContext> w_;
};

}  // namespace

std::unique_ptr<ui_core::FFI> make_global_ffi(ui_core::WindowContext& w) {
  auto ffi = std::make_unique<FFI>(w);
  ffi->setSideModels(std::make_unique<GlobalSideModels>(w));
  return ffi;
}

}  // namespace ui_models
