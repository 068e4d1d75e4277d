#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/event_fields.hpp"
#include "session/steps.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/chat.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"
#include "ui_models/voice_call.hpp"

namespace ui_models {

using session_steps::ready;
using ui_abi::Op;
using session_fields::event_flag;
using session_fields::event_text;

namespace {


}  // namespace

FfiModel::FfiModel(FFI& parent) : sessionId(parent.session()), parent_(&parent) {
  clear();
  fill_handlers();
}

FfiModel::~FfiModel() = default;

std::function<QFuture<void>(const QJsonObject&)> FfiModel::startEventListener(const QUuid& session,
                                                                              const QString& peer) {
  sessionId = session;
  peer_ = peer;
  QPointer<FfiModel> self(this);
  return [self](const QJsonObject& event) -> QFuture<void> {
    if (!self) return ready();
    const QString name = event.value(QLatin1String("name")).toString();
    auto it = self->handlers_.constFind(name);
    if (it == self->handlers_.constEnd()) {
      JVQ_INFO(kLogTarget, "Event is not handled in the fixed branch: {}",
               ui_core::redact_for_log(name.left(kMaxLoggedEventChars)).toStdString());
      return ready();
    }
    return it.value()(event);
  };
}

void FfiModel::add(const char* name, Handler h) {
  const QString key = QString::fromLatin1(name);
  // One handler per name: a second would never run.
  Q_ASSERT(!handlers_.contains(key));
  handlers_.insert(key, std::move(h));
}

void FfiModel::fill_handlers() {
  // Handlers reach the container weakly; once it is gone they change nothing.
  auto parent = [this]() -> FFI* { return parent_.data(); };
  auto side = [parent](const char* model, const char* method) -> Handler {
    return [parent, model, method](const QJsonObject& e) {
      FFI* p = parent();
      return p ? p->sideModels().handle(model, method, e) : ready();
    };
  };
  auto done = [](auto&& f) -> Handler {
    return [f = std::forward<decltype(f)>(f)](const QJsonObject& e) {
      f(e);
      return ready();
    };
  };

  add("msgbox", done([this](const QJsonObject& e) { handleMsgBox(e); }));
  add("toast", done([this](const QJsonObject& e) { handleToast(e); }));
  add("set_multiple_windows_session",
      done([this](const QJsonObject& e) { handleMultipleWindowsSession(e); }));
  add("peer_info", [this](const QJsonObject& e) { return handlePeerInfo(e, peer_, false); });
  add("sync_peer_info", done([this](const QJsonObject& e) { handleSyncPeerInfo(e, peer_); }));
  add("sync_platform_additions", done([this](const QJsonObject& e) { handlePlatformAdditions(e); }));
  add("connection_ready", done([this](const QJsonObject& e) {
        setConnectionType(peer_, event_flag(e, "secure"), event_flag(e, "direct"),
                          event_text(e, "stream_type"));
        resetRestartReconnectState();
      }));
  add("switch_display", done([this](const QJsonObject& e) { handleSwitchDisplay(e, peer_); }));
  add("cursor_id", done([this](const QJsonObject& e) {
        updateLastCursorId(e);
        handleCursorId(e);
      }));
  add("cursor_position", [this, parent](const QJsonObject& e) {
    FFI* p = parent();
    return p ? p->cursorModel()->updateCursorPosition(e, peer_) : ready();
  });
  add("clipboard", done([parent](const QJsonObject& e) {
        FFI* p = parent();
        const QJsonValue content = e.value(QLatin1String("content"));
        if (!p || !content.isString()) return;
        // The text itself is never logged: it is the user's.
        const qsizetype bytes = content.toString().toUtf8().size();
        if (bytes > kMaxClipboardBytes) {
          JVQ_WARN(kLogTarget, "a clipboard text of {} bytes from the peer dropped", bytes);
          return;
        }
        p->window().services().clipboard.set_text(content.toString());
      }));
  add("permission", done([this](const QJsonObject& e) { updatePermission(e, peer_); }));
  auto chat = [parent](const char* name) -> Handler {
    return [parent, name](const QJsonObject& e) {
      FFI* p = parent();
      QFuture<void> done = ready();
      if (p) (void)p->chatModel()->handleEvent(QLatin1String(name), e, &done);
      return done;
    };
  };
  add("chat_client_mode", chat("chat_client_mode"));
  add("chat_server_mode", chat("chat_server_mode"));
  add("terminal_response", done([parent](const QJsonObject& e) {
        if (FFI* p = parent()) p->routeTerminalResponse(e);
      }));
  // The file-transfer events, each only while the container exists.
  auto files = [parent](void (FileModel::*handle)(const QJsonObject&)) -> Handler {
    return [parent, handle](const QJsonObject& e) {
      if (FFI* p = parent()) (p->fileModel()->*handle)(e);
      return ready();
    };
  };
  auto jobs = [parent](void (JobController::*handle)(const QJsonObject&)) -> Handler {
    return [parent, handle](const QJsonObject& e) {
      if (FFI* p = parent()) (p->fileModel()->jobController().*handle)(e);
      return ready();
    };
  };
  add("file_dir", files(&FileModel::receiveFileDir));
  add("empty_dirs", files(&FileModel::receiveEmptyDirs));
  add("job_error", files(&FileModel::handleJobError));
  add("override_file_confirm", files(&FileModel::postOverrideFileConfirm));
  add("job_progress", jobs(&JobController::tryUpdateJobProgress));
  add("update_folder_files", jobs(&JobController::updateFolderFiles));
  add("job_done", [parent](const QJsonObject& e) {
    FFI* p = parent();
    if (!p) return ready();
    QPointer<FileModel> model(p->fileModel());
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Both sides are read again after a job that changed them.
    bridge::when_done(
        model->jobController().jobDone(e), model.data(),
        [model, promise](bool changed) {
          if (changed) (void)model->refreshAll();
          promise->finish();
        },
        [promise](const std::exception& err) {
          JVQ_WARN(kLogTarget, "jobDone failed: {}", err.what());
          promise->finish();
        });
    return promise->future();
  });
  add("load_last_job", [parent](const QJsonObject& e) {
    FFI* p = parent();
    return p ? p->fileModel()->jobController().loadLastJob(e) : ready();
  });
  add("add_connection", side("ServerModel", "addConnection"));
  add("on_client_remove", side("ServerModel", "onClientRemove"));
  add("update_quality_status", done([this, parent](const QJsonObject& e) {
        FFI* p = parent();
        if (!p) return;
        p->qualityMonitorModel()->updateQualityStatus(e);
        updateLinkStats(e, peer_);
      }));
  add("update_block_input_state",
      done([this](const QJsonObject& e) { updateBlockInputState(e, peer_); }));
  add("update_privacy_mode", done([this](const QJsonObject&) { updatePrivacyMode(peer_); }));
  add("show_elevation", side("ServerModel", "setShowElevation"));
  add("cancel_msgbox", done([this](const QJsonObject& e) { cancelMsgBox(e); }));
  add("switch_back", [this, parent](const QJsonObject& e) {
    FFI* p = parent();
    if (!p) return ready();
    const QString peer = event_text(e, "peer_id");
    QFuture<void> switched = bridge::call_guarded(
        Op::sessionSwitchSides, [&] { return p->impl().sessionSwitchSides(sessionId); });
    QPointer<FFI> weak(p);
    return session_steps::after(
        switched, p,
        [weak, peer] {
          if (weak) ui_core::closeConnection(weak->window(), peer);
        },
        "sessionSwitchSides");
  });
  add("portable_service_running", done([parent](const QJsonObject& e) {
        if (FFI* p = parent()) p->elevationModel()->running = event_flag(e, "running");
      }));
  add("on_url_scheme_received", done([this](const QJsonObject& e) { onUrlSchemeReceived(e); }));
  // The call's state for the toolbar, then the chat's own model.
  auto voice = [parent, chat](VoiceCallStatus status, const char* name) -> Handler {
    return [parent, status, call = chat(name)](const QJsonObject& e) {
      if (FFI* p = parent()) VoiceCallModel::of(*p).setStatus(status);
      return call(e);
    };
  };
  add("on_voice_call_waiting", voice(VoiceCallStatus::waitingForResponse, "on_voice_call_waiting"));
  add("on_voice_call_started", voice(VoiceCallStatus::connected, "on_voice_call_started"));
  add("on_voice_call_closed", voice(VoiceCallStatus::notStarted, "on_voice_call_closed"));
  add("on_voice_call_incoming", voice(VoiceCallStatus::incoming, "on_voice_call_incoming"));
  add("update_voice_call_state", side("ServerModel", "updateVoiceCallState"));
  add("fingerprint", done([this, parent](const QJsonObject& e) {
        FFI* p = parent();
        if (!p) return;
        if (auto state = ui_core::FingerprintState.find(p->window().registry(), peer_))
          (*state)->set(event_text(e, "fingerprint"));
      }));
  add("sync_peer_hash_password_to_personal_ab", [parent, side](const QJsonObject& e) {
    FFI* p = parent();
    if (!p || !p->window().isMain() || !e.contains(QLatin1String("id")) ||
        !e.contains(QLatin1String("hash")))
      return ready();
    const PersonalHashSync& sync = personal_hash_sync();
    if (!sync) return side("AbModel", "changePersonalHashPassword")(e);
    // Not waited for: the book's write and its quiet pull run on their own.
    sync(p->window(), event_text(e, "id"), event_text(e, "hash"));
    return ready();
  });
  add("cm_file_transfer_log", side("CmFileModel", "onFileTransferLog"));
  add("sync_peer_option", done([this, parent](const QJsonObject& e) {
        FFI* p = parent();
        if (!p) return;
        const QString k = event_text(e, "k");
        if (k == QLatin1String("view-only"))
          setViewOnly(peer_, event_flag(e, "v"));
        else if (k == QLatin1String("keyboard_mode"))
          p->inputModel()->updateKeyboardMode();
        else if (k == QLatin1String("input_source"))
          p->window().getInputSource(true);
      }));
  add("follow_current_display",
      done([this](const QJsonObject& e) { handleFollowCurrentDisplay(e, peer_); }));
  add("use_texture_render", done([this, parent](const QJsonObject& e) {
        FFI* p = parent();
        if (!p) return;
        p->imageModel()->setUseTextureRender(event_text(e, "v") == QLatin1String("Y"));
        waitForFirstImage = true;
        renderSwitchPending = true;
        showConnectedWaitingForImage(QStringLiteral("success"), QStringLiteral("Successful"),
                                     QStringLiteral("Connected, waiting for image..."));
      }));
  // Events of other platforms, taken so that they are not logged as unknown.
  add("selected_files", done([](const QJsonObject&) {}));
  add("send_emptry_dirs", done([](const QJsonObject&) {}));
  add("record_status", done([parent](const QJsonObject& e) {
        FFI* p = parent();
        const QString& kind = p ? p->window().appType() : QString();
        if (kind != QLatin1String("remote") && kind != QLatin1String("view camera")) return;
        p->recordingModel()->updateStatus(event_flag(e, "start"));
      }));
  add("printer_request", done([this](const QJsonObject& e) { handlePrinterRequest(e); }));
  add("screenshot", done([this](const QJsonObject& e) { handleScreenshot(e); }));
  add("exit_relative_mouse_mode", done([parent](const QJsonObject&) {
        if (FFI* p = parent()) p->inputModel()->exitRelativeMouseModeWithKeyRelease();
      }));
}

void FfiModel::setConnectionType(const QString& peer, bool isSecure, bool isDirect,
                                 const QString& streamType) {
  cachedPeerData.secure = isSecure;
  cachedPeerData.direct = isDirect;
  cachedPeerData.streamType = streamType;
  secure = isSecure;
  direct = isDirect;
  if (!parent_) return;
  // The state is registered only in the window that shows the peer's tab.
  if (auto state = ui_core::ConnectionTypeState::find(parent_->window().registry(), peer)) {
    (*state)->setSecure(isSecure);
    (*state)->setDirect(isDirect);
    (*state)->setStreamType(streamType);
  }
}

void FfiModel::updatePermission(const QJsonObject& event, const QString& peer) {
  const bool had_keyboard = keyboard();
  for (auto it = event.begin(); it != event.end(); ++it) {
    if (it.key().isEmpty() || it.key() == QLatin1String("name")) continue;
    permissions[it.key()] = it.value().isString() && it.value().toString() == QLatin1String("true");
  }
  cachedPeerData.permissions = permissions;
  if (parent_ && parent_->connType == ConnType::defaultConn)
    if (auto state = ui_core::KeyboardEnabledState.find(parent_->window().registry(), peer))
      (*state)->set(keyboard());
  if (parent_ && had_keyboard && !keyboard() && parent_->inputModel()->relativeMouseMode()) {
    (void)parent_->inputModel()->setRelativeMouseMode(false);
    parent_->window().showToast(
        parent_->window().translate(QStringLiteral("rel-mouse-permission-lost-tip")));
  }
  QStringList shown;
  for (auto it = permissions.begin(); it != permissions.end(); ++it)
    shown << it.key() + QLatin1Char(':') +
                 (it.value() ? QLatin1String("true") : QLatin1String("false"));
  shown.sort();
  JVQ_INFO(kLogTarget, "updatePermission: {{{}}}", shown.join(QStringLiteral(", ")).toStdString());
  emit changed();
}

void FfiModel::setPermissions(const QHash<QString, bool>& map) {
  permissions = map;
  cachedPeerData.permissions = permissions;
}

void FfiModel::updateLastCursorId(const QJsonObject& event) {
  if (parent_) parent_->cursorModel()->id = event_text(event, "id");
}

void FfiModel::handleCursorId(const QJsonObject& event) {
  cachedPeerData.lastCursorId = event;
  if (parent_) parent_->cursorModel()->updateCursorId(event);
}

QFuture<void> FfiModel::handleCursorData(const bridge::EventToUI::Cursor& cursor) {
  cachedPeerData.lastCursorId = QJsonObject{{"id", cursor.id}};
  if (!parent_) return ready();
  parent_->cursorModel()->id = cursor.id;
  return parent_->cursorModel()->updateCursorData(cursor);
}

QFuture<void> FfiModel::handleCachedPeerData(const CachedPeerData& data, const QString& peer, bool waitingBox) {
  if (waitingBox)
    handleMsgBox(QJsonObject{{"type", "success"},
                             {"title", "Successful"},
                             {"text", "Connected, waiting for image..."},
                             {"link", ""}});
  updatePrivacyMode(peer);
  setConnectionType(peer, data.secure, data.direct, data.streamType);
  QFuture<void> shown = handlePeerInfo(data.peerInfo, peer, true);
  QPointer<FfiModel> self(this);
  const QJsonObject last = data.lastCursorId;
  return session_steps::after(
      shown, this,
      [self, last] {
        if (!self || last.isEmpty()) return;
        self->updateLastCursorId(last);
        self->handleCursorId(last);
      },
      "handlePeerInfo");
}

void FfiModel::updatePrivacyMode(const QString& peer) {
  emit changed();
  if (!parent_) return;
  auto state = ui_core::PrivacyModeState.find(parent_->window().registry(), peer);
  if (!state) return;
  bridge::CorvellaImpl& impl = parent_->impl();
  const bool on = bridge::call_guarded(Op::sessionGetToggleOptionSync, [&] {
    return impl.sessionGetToggleOptionSync(sessionId, QStringLiteral("privacy-mode"));
  });
  if (!on) {
    (*state)->set(QString());
    return;
  }
  std::shared_ptr<ui_core::ObservableText> holder = *state;
  bridge::when_done(
      bridge::call_guarded(Op::sessionGetOption,
                           [&] {
                             return impl.sessionGetOption(sessionId,
                                                          QStringLiteral("privacy-mode-impl-key"));
                           }),
      this,
      [holder](const std::optional<QString>& impl_key) {
        holder->set(impl_key.value_or(QStringLiteral("privacy_mode_impl_mag")));
      },
      session_steps::log_failure("sessionGetOption"));
}

void FfiModel::updateBlockInputState(const QJsonObject& event, const QString& peer) {
  emit changed();
  if (!parent_) return;
  if (auto state = ui_core::BlockInputState.find(parent_->window().registry(), peer))
    (*state)->set(event_text(event, "input_state") == QLatin1String("on"));
}

void FfiModel::setViewOnly(const QString& peer, bool value) {
  if (!parent_) return;
  ui_core::WindowContext& w = parent_->window();
  if (w.versionCmp(pi.version, QStringLiteral("1.2.0")) < 0) return;
  if (auto state = ui_core::ShowRemoteCursorState.find(w.registry(), peer)) {
    bridge::CorvellaImpl& impl = parent_->impl();
    (*state)->set(value || bridge::call_guarded(Op::sessionGetToggleOptionSync, [&] {
                    return impl.sessionGetToggleOptionSync(sessionId,
                                                           QStringLiteral("show-remote-cursor"));
                  }));
  }
  if (value == viewOnly) return;
  viewOnly = value;
  emit changed();
}

void FfiModel::setShowMyCursor(bool value) {
  if (value == showMyCursor) return;
  showMyCursor = value;
  emit changed();
}

QFuture<void> FfiModel::checkDesktopKeyboardMode() {
  if (!parent_) return ui_core::ready_future();
  bridge::CorvellaImpl& impl = parent_->impl();
  const QUuid session = sessionId;
  auto supported = [&impl, session](const char* mode) {
    return bridge::call_guarded(Op::sessionIsKeyboardModeSupported, [&] {
      return impl.sessionIsKeyboardModeSupported(session, QString::fromLatin1(mode));
    });
  };
  if (parent_->window().isInputSourceUi()) {
    for (const char* mode : {"map", "legacy"})
      if (supported(mode))
        return bridge::call_guarded(Op::sessionSetKeyboardMode, [&] {
          return impl.sessionSetKeyboardMode(session, QString::fromLatin1(mode));
        });
    return ui_core::ready_future();
  }
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  QPointer<FFI> guard(parent_.data());
  auto settle = [guard, session, promise](const std::optional<QString>& current) {
    if (guard) {
      bridge::CorvellaImpl& impl = guard->impl();
      auto supported = [&impl, session](const QString& mode) {
        return bridge::call_guarded(Op::sessionIsKeyboardModeSupported,
                                    [&] { return impl.sessionIsKeyboardModeSupported(session, mode); });
      };
      if (!current || !supported(*current)) {
        for (const char* mode : {"map", "translate", "legacy"}) {
          const QString m = QString::fromLatin1(mode);
          if (!supported(m)) continue;
          bridge::call_guarded(Op::sessionSetKeyboardMode, [&] { return impl.sessionSetKeyboardMode(session, m); });
          break;
        }
      }
    }
    promise->finish();
  };
  bridge::when_done(
      bridge::call_guarded(Op::sessionGetKeyboardMode, [&] { return impl.sessionGetKeyboardMode(session); }), this,
      settle, [promise](const std::exception& e) {
        JVQ_WARN(kLogTarget, "sessionGetKeyboardMode failed: {}", e.what());
        promise->finish();
      });
  return done;
}

void FfiModel::showConnectedWaitingForImage(const QString& type, const QString& title,
                                            const QString& text) {
  if (!waitForFirstImage || !parent_) return;
  ui_core::WindowContext& w = parent_->window();
  QPointer<ui_core::WindowContext> win(&w);
  auto model = std::make_unique<ui_core::MessageBoxModel>();
  ui_core::msgboxContent(*model, w, type, w.translate(title), w.translate(text));
  auto cancel = [win] {
    if (win) ui_core::closeConnection(*win);
  };
  model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(
      w.translate(QStringLiteral("Cancel")), true, cancel));
  ui_core::DialogRequest request;
  request.view = ui_core::kMessageBoxView;
  request.content = std::move(model);
  request.tag = sessionId.toString(QUuid::WithoutBraces) + QStringLiteral("-waiting-for-image");
  request.onCancel = cancel;
  (void)parent_->dialogs().show(std::move(request));
  waitForImageDialogShown = true;
  QPointer<FfiModel> self(this);
  waitForImageTimer = w.timers().single_shot(1500, [self] {
    if (!self || !self->parent_ || !self->waitForFirstImage || self->renderSwitchPending) return;
    bridge::CorvellaImpl& impl = self->parent_->impl();
    (void)bridge::call_guarded(Op::sessionInputOsPassword, [&] {
      return impl.sessionInputOsPassword(self->sessionId, QString());
    });
  });
  bridge::CorvellaImpl& impl = parent_->impl();
  (void)bridge::call_guarded(Op::sessionOnWaitingForImageDialogShow,
                             [&] { return impl.sessionOnWaitingForImageDialogShow(sessionId); });
}

void FfiModel::clear() {
  pi = PeerInfo();
  selectedMonitor.reset();
  cancelPendingMonitorRestore();
  secure.reset();
  direct.reset();
  if (retryTimer) retryTimer->cancel();
  retryTimer.reset();
  resetRestartReconnectState();
  permissions.clear();
  cachedPeerData.permissions.clear();
  if (waitForImageTimer) waitForImageTimer->cancel();
  if (screenshotTimer) screenshotTimer->cancel();
  if (privacyFailedTimer) privacyFailedTimer->cancel();
  auditQuery.reset();
}

void FfiModel::resetRestartReconnectState() {
  if (restartReconnectTimer) restartReconnectTimer->cancel();
  restartReconnectTimer.reset();
}

void FfiModel::cancelPendingMonitorRestore() {
  if (pendingMonitorRestoreTimer) pendingMonitorRestoreTimer->cancel();
  pendingMonitorRestoreTimer.reset();
  pendingMonitorRestore.reset();
}

}  // namespace ui_models
