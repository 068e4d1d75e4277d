#include "ui_remote/wayland_keyboard_prompt.hpp"

#include <QSet>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/input_model.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

namespace {

QSet<QString>& suppressed() {
  static QSet<QString> set;
  return set;
}

const QUrl kPromptView(QStringLiteral("qrc:/qt/qml/Quillon/Remote/WaylandKeyboardPromptView.qml"));

}  // namespace

bool isWaylandKeyboardPromptSuppressedForConnection(const QString& session) {
  return suppressed().contains(session);
}

void setWaylandKeyboardPromptSuppressedForConnection(const QString& session) { suppressed().insert(session); }

void clearWaylandKeyboardPromptSuppressedForConnection(const QString& session) { suppressed().remove(session); }

bool shouldShowWaylandKeyboardPrompt(bool allowed, const QString& session, bool linuxWayland) {
  if (!linuxWayland || allowed) return false;
  return !isWaylandKeyboardPromptSuppressedForConnection(session);
}

bool openWaylandKeyboardIssueUrl(ui_core::WindowContext& w) {
  try {
    if (w.openLink(QString::fromLatin1(kWaylandKeyboardIssueUrl))) return true;
    JVQ_DEBUG(kLogTarget, "Failed to open Wayland keyboard issue URL");
  } catch (const std::exception& e) {
    JVQ_DEBUG(kLogTarget, "Failed to open Wayland keyboard issue URL: {}", e.what());
  }
  return false;
}

WaylandKeyboardPromptModel::WaylandKeyboardPromptModel(ui_core::WindowContext& w, ui_models::FFI& ffi,
                                                       QString session, QString peer, Pending pending)
    : w_(&w), ffi_(&ffi), session_(std::move(session)), peer_(std::move(peer)), pending_(std::move(pending)) {
  ui_core::msgboxContent(*this, w, QString(), w.translate(QStringLiteral("wayland-keyboard-input-disabled-tip")),
                         w.translate(QStringLiteral("wayland-keyboard-input-consent-tip")));
  whyLabel = w.translate(QStringLiteral("Why this happens"));
  rememberLabel = w.translate(QStringLiteral("remember-wayland-keyboard-choice-tip"));
  owned.push_back(std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true,
                                                               [this] { cancel(); }));
  cancel_ = owned.back().get();
  owned.push_back(std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("OK")), false,
                                                               [this] { enableAndContinue(); }));
  ok_ = owned.back().get();
}

WaylandKeyboardPromptModel::~WaylandKeyboardPromptModel() = default;

void WaylandKeyboardPromptModel::attach(ui_core::Dialog& d) {
  dialog_ = &d;
  d.on_submit = [this] { enableAndContinue(); };
  d.on_cancel = [this] { cancel(); };
}

void WaylandKeyboardPromptModel::closeDialog() {
  if (closed_) return;
  closed_ = true;
  if (dialog_) dialog_->close();
}

void WaylandKeyboardPromptModel::safeSetState(const std::function<void()>& change) {
  if (closed_) return;
  try {
    if (change) change();
    cancel_->set_enabled(!busy_);
    ok_->set_enabled(!busy_);
    emit changed();
    if (dialog_) dialog_->setState();
  } catch (const std::exception& e) {
    JVQ_DEBUG(kLogTarget, "Ignore setState after dialog disposal: {}", e.what());
  }
}

void WaylandKeyboardPromptModel::setRemember(bool on) {
  if (busy_) return;
  safeSetState([this, on] { remember_ = on; });
}

void WaylandKeyboardPromptModel::openWhy() {
  if (busy_ || !w_) return;
  openWaylandKeyboardIssueUrl(*w_);
}

void WaylandKeyboardPromptModel::cancel() {
  if (busy_) return;
  closeDialog();
}

void WaylandKeyboardPromptModel::setKeyboardInputAllowed(bool on) {
  if (ffi_ && ffi_->inputModel()) ffi_->inputModel()->keyboardInputAllowed = on;
}

void WaylandKeyboardPromptModel::enableAndContinue() {
  if (busy_ || closed_) return;
  safeSetState([this] { busy_ = true; });
  QFuture<void> typed;
  try {
    typed = pending_ ? pending_() : QtFuture::makeReadyFuture();
  } catch (const std::exception& e) {
    typed = QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error(e.what())));
  }
  bridge::when_done(
      typed, this,
      [this] {
        setKeyboardInputAllowed(true);
        if (!remember_ || !w_ || !w_->ffi().impl()) return finish(remember_, remember_);
        const QString yes = ui_core::bool2option(QString::fromLatin1(kAllowWaylandKeyboard), true, w_->isCustomClient());
        bridge::when_done(
            w_->ffi().impl()->mainSetPeerOption(peer_, QString::fromLatin1(kAllowWaylandKeyboard), yes), this,
            [this] { finish(true, false); },
            [this](const std::exception& e) {
              JVQ_DEBUG(kLogTarget, "Failed to persist Wayland keyboard input consent: {}", e.what());
              finish(true, true);
            });
      },
      [this](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "Failed to enable Wayland keyboard input consent: {}", e.what());
        safeSetState([this] { busy_ = false; });
      });
}

void WaylandKeyboardPromptModel::finish(bool remembered, bool persistFailed) {
  setWaylandKeyboardPromptSuppressedForConnection(session_);
  // Closing may take this model with the dialog: what the toast needs is read first.
  QPointer<ui_core::WindowContext> w = w_;
  closeDialog();
  if (remembered && persistFailed && w) w->showToast(w->translate(QStringLiteral("Failed")));
}

void showWaylandKeyboardInputWarningDialog(const QString& session, ui_models::FFI& ffi, const QString& peer,
                                           WaylandKeyboardPromptModel::Pending pending) {
  auto model = std::make_unique<WaylandKeyboardPromptModel>(ffi.window(), ffi, session, peer, std::move(pending));
  QPointer<WaylandKeyboardPromptModel> m(model.get());
  ui_core::DialogRequest request;
  request.view = kPromptView;
  request.content = std::move(model);
  request.clickMaskDismiss = false;
  request.backDismiss = false;
  request.made = [m](ui_core::Dialog& d) {
    if (m) m->attach(d);
  };
  // A dialog dismissed with the others completes without a result.
  QFuture<void> closed =
      ffi.dialogs().show(std::move(request)).then(QtFuture::Launch::Sync, [](QFuture<QVariant>) {});
  bridge::when_done(
      closed, &ffi,
      [m] {
        if (m) m->markClosed();
      },
      [m](const std::exception& e) {
        if (m) m->markClosed();
        JVQ_WARN(kLogTarget, "the Wayland keyboard prompt: {}", e.what());
      });
}

}  // namespace ui_remote
