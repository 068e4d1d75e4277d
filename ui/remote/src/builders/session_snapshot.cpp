/*
 * Turns a running session into what the toolbar's builders work from: a plain value with its state
 * at one moment, and an object that puts further questions to the core. snapshotOf copies from the
 * session's models first and then from the shared states kept under the peer's id. bridgeReadsOf
 * binds the reads to the session's id, so builders need not pass it. Blocking reads of the core go
 * through call_guarded, a few go through the window, and the slower ones hand back the core's
 * future. A snapshot does not follow later changes, so a menu that needs newer state has to take a
 * new one.
 */
#include "ui_remote/session_snapshot.hpp"

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/input_model.hpp"
#include "ui_models/side_models.hpp"

namespace ui_remote {

using ui_abi::Op;

// A peer that sends no is_wayland flag, or one that is not a boolean, counts as not Wayland. The
// flag is looked at only when the platform is exactly "Linux".
bool SessionSnapshot::isLinuxWaylandDesktop() const {
  return pi.platform == QLatin1String("Linux") &&
         pi.platformAdditions.value(QLatin1String("is_wayland")).toBool(false);
}

namespace {

// Looks the state up without creating it; a peer whose states were not set up reads as false. The
// first dereference opens the found result, the second the shared state inside it.
bool flagOf(const ui_core::StateRegistry& r, const ui_core::StateHolder<ui_core::ObservableBool, bool>& holder,
            const QString& id) {
  auto found = holder.find(r, id);
  return found ? (*found)->value() : false;
}

}  // namespace

// A model that is null leaves its fields at the snapshot's defaults, so this also works for a
// session without all of its models. The id has to be copied before the shared states are read,
// because they are looked up by it.
SessionSnapshot snapshotOf(ui_models::FFI& ffi) {
  SessionSnapshot s;
  s.sessionId = ffi.session();
  s.id = ffi.id;
  s.connType = ffi.connType;
  if (auto* m = ffi.ffiModel()) {
    s.pi = m->pi;
    s.permissions = m->permissions;
    s.viewOnly = m->viewOnly;
    s.showMyCursor = m->showMyCursor;
    // The timer exists only while a screenshot is being waited for, so its presence alone is the
    // flag; the time left does not matter.
    s.screenshotPending = static_cast<bool>(m->screenshotTimer);
  }
  if (auto* e = ffi.elevationModel()) {
    s.canElevate = e->canElevate;
    s.portableServiceRunning = e->running;
  }
  if (auto* q = ffi.qualityMonitorModel()) s.codecFormat = q->data.codecFormat.value_or(QString());
  // Asked of the copied peer info, so it has to come after the model block above. Without that
  // model the answer comes from a default PeerInfo.
  s.cursorEmbedded = s.pi.cursorEmbedded();
  if (auto* input = ffi.inputModel()) {
    s.relativeMouseMode = input->relativeMouseModeState.value();
    // The relative mouse helper can be null even when the input model exists; that reads as not
    // supported.
    s.relativeMouseSupported = input->relativeMouse() && input->relativeMouse()->isSupported();
  }
  // From here on the values belong to the peer id within this window, not to the session id.
  auto& r = ffi.window().registry();
  s.blockInput = flagOf(r, ui_core::BlockInputState, s.id);
  s.showRemoteCursor = flagOf(r, ui_core::ShowRemoteCursorState, s.id);
  s.showRemoteCursorLock = flagOf(r, ui_core::ShowRemoteCursorLockState, s.id);
  // If no privacy state is found the field keeps its default; otherwise it holds the text of the
  // mode now on, and an empty text means that none is.
  if (auto privacy = ui_core::PrivacyModeState.find(r, s.id)) s.privacyMode = (*privacy)->value();
  if (auto zoom = ui_core::PeerBoolOption::find(r, QStringLiteral("zoom-cursor"), s.id)) s.zoomCursor = (*zoom)->value();
  // An empty text marks a direct link and any other text a link that is not direct. With no state
  // found, the field keeps its default.
  if (auto conn = ui_core::ConnectionTypeState::find(r, s.id)) s.directConnection = (*conn)->direct.value().isEmpty();
  return s;
}

namespace {

// Holds references to the window and the core and a copy of the session id, so it must not outlive
// the first two. It does not keep the session object itself, nor check that the session is still
// open.
class ImplReads final : public BridgeReads {
 public:
  ImplReads(ui_core::WindowContext& w, bridge::CorvellaImpl& impl, QUuid session)
      : w_(w), impl_(impl), session_(session) {}

  // The Op given to call_guarded has to name the same call as the lambda makes; the two are
  // written out separately in each method, so change them together. Capturing by reference works
  // because the result is already needed when the method returns.
  bool sessionGetToggleOptionSync(const QString& option) override {
    return bridge::call_guarded(Op::sessionGetToggleOptionSync,
                                [&] { return impl_.sessionGetToggleOptionSync(session_, option); });
  }
  std::optional<QString> sessionGetCommonSync() override {
    return bridge::call_guarded(Op::sessionGetCommonSync, [&] { return impl_.sessionGetCommonSync(session_); });
  }
  // The type crosses to the core as its number, so the values of ConnType are part of that
  // interface and reordering them would change the question. The id is the caller's and need not
  // be this session's peer.
  std::uint64_t peerGetSessionsCount(const QString& id, ui_models::ConnType type) override {
    return bridge::call_guarded(Op::peerGetSessionsCount,
                                [&] { return impl_.peerGetSessionsCount(id, static_cast<std::int32_t>(type)); });
  }
  bool isDisableAccount() override {
    return bridge::call_guarded(Op::isDisableAccount, [&] { return impl_.isDisableAccount(); });
  }
  QString mainGetPeerOptionSync(const QString& id, const QString& key) override {
    return bridge::call_guarded(Op::mainGetPeerOptionSync, [&] { return impl_.mainGetPeerOptionSync(id, key); });
  }
  // This read, the local option below it and the version comparison go to the window context and
  // not straight to the core.
  bool mainGetPeerBoolOptionSync(const QString& id) override { return w_.mainGetPeerBoolOptionSync(id); }
  bool mainGetLocalBoolOptionSync(const QString& key) override { return w_.mainGetLocalBoolOptionSync(key); }
  QString mainGetUserDefaultOption(const QString& key) override {
    return bridge::call_guarded(Op::mainGetUserDefaultOption, [&] { return impl_.mainGetUserDefaultOption(key); });
  }
  bool mainHasFileClipboard() override {
    return bridge::call_guarded(Op::mainHasFileClipboard, [&] { return impl_.mainHasFileClipboard(); });
  }
  QString mainGetMainDisplay() override {
    return bridge::call_guarded(Op::mainGetMainDisplay, [&] { return impl_.mainGetMainDisplay(); });
  }
  bool mainCurrentIsWayland() override {
    return bridge::call_guarded(Op::mainCurrentIsWayland, [&] { return impl_.mainCurrentIsWayland(); });
  }
  QString mainSupportedInputSource() override {
    return bridge::call_guarded(Op::mainSupportedInputSource, [&] { return impl_.mainSupportedInputSource(); });
  }
  bool sessionIsMultiUiSession() override {
    return bridge::call_guarded(Op::sessionIsMultiUiSession, [&] { return impl_.sessionIsMultiUiSession(session_); });
  }
  // No value and a stored "N" are different answers: a builder can fall back to the user's default
  // only when nothing is stored for the session.
  std::optional<QString> sessionGetReverseMouseWheelSync() override {
    return bridge::call_guarded(Op::sessionGetReverseMouseWheelSync,
                                [&] { return impl_.sessionGetReverseMouseWheelSync(session_); });
  }
  QString sessionGetLastAuditNote() override {
    return bridge::call_guarded(Op::sessionGetLastAuditNote, [&] { return impl_.sessionGetLastAuditNote(session_); });
  }
  std::optional<QString> sessionGetDisplaysAsIndividualWindows() override {
    return bridge::call_guarded(Op::sessionGetDisplaysAsIndividualWindows,
                                [&] { return impl_.sessionGetDisplaysAsIndividualWindows(session_); });
  }
  std::optional<QString> sessionGetUseAllMyDisplaysForTheRemoteSession() override {
    return bridge::call_guarded(Op::sessionGetUseAllMyDisplaysForTheRemoteSession,
                                [&] { return impl_.sessionGetUseAllMyDisplaysForTheRemoteSession(session_); });
  }
  std::optional<QString> sessionGetConnToken() override {
    return bridge::call_guarded(Op::sessionGetConnToken, [&] { return impl_.sessionGetConnToken(session_); });
  }
  bool sessionGetIsRecording() override {
    return bridge::call_guarded(Op::sessionGetIsRecording, [&] { return impl_.sessionGetIsRecording(session_); });
  }
  bool sessionIsKeyboardModeSupported(const QString& mode) override {
    return bridge::call_guarded(Op::sessionIsKeyboardModeSupported,
                                [&] { return impl_.sessionIsKeyboardModeSupported(session_, mode); });
  }
  std::int64_t versionCmp(const QString& a, const QString& b) override { return w_.versionCmp(a, b); }
  QString mainGetDisplays() override {
    return bridge::call_guarded(Op::mainGetDisplays, [&] { return impl_.mainGetDisplays(); });
  }

  // The future is passed on as the core gives it, without call_guarded. The caller waits for it or
  // chains on it; nothing here blocks.
  QFuture<std::optional<QString>> sessionGetOption(const QString& key) override {
    return impl_.sessionGetOption(session_, key);
  }
  QFuture<std::optional<QString>> sessionGetViewStyle() override { return impl_.sessionGetViewStyle(session_); }
  QFuture<std::optional<QString>> sessionGetScrollStyle() override { return impl_.sessionGetScrollStyle(session_); }
  QFuture<std::optional<QString>> sessionGetImageQuality() override { return impl_.sessionGetImageQuality(session_); }
  QFuture<std::optional<QString>> sessionGetKeyboardMode() override { return impl_.sessionGetKeyboardMode(session_); }
  QFuture<std::optional<std::int32_t>> sessionGetEdgeScrollEdgeThickness() override {
    return impl_.sessionGetEdgeScrollEdgeThickness(session_);
  }
  QFuture<std::optional<std::int32_t>> sessionGetTrackpadSpeed() override {
    return impl_.sessionGetTrackpadSpeed(session_);
  }
  QFuture<std::optional<QList<std::int32_t>>> sessionGetCustomImageQuality() override {
    return impl_.sessionGetCustomImageQuality(session_);
  }
  QFuture<QString> sessionAlternativeCodecs() override { return impl_.sessionAlternativeCodecs(session_); }
  QFuture<bool> mainIsUsingPublicServer() override { return impl_.mainIsUsingPublicServer(); }

 private:
  ui_core::WindowContext& w_;
  bridge::CorvellaImpl& impl_;
  QUuid session_;
};

}  // namespace

// The caller owns the result. The session id is copied now, so the object goes on asking about
// this session and does not follow ffi, while the window and the core must stay alive for as long
// as it is used.
std::unique_ptr<BridgeReads> bridgeReadsOf(ui_models::FFI& ffi) {
  return std::make_unique<ImplReads>(ffi.window(), ffi.impl(), ffi.session());
}

}  // namespace ui_remote
