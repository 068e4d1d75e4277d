#include "ui_models/audit_note.hpp"

#include <QHostAddress>
#include <QPromise>
#include <QUrl>

#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/http_service.hpp"

namespace ui_models {

namespace {

using ui_abi::Op;

const QUrl kAuditNoteView(QStringLiteral("qrc:/ui_models/AuditNoteView.qml"));
const QString kAskForNote = QStringLiteral("allow-ask-for-note");

std::string utf8(const QString& s) { return s.toStdString(); }

// The dialog's result as the callers read it: only a true bool is true.
QFuture<bool> closed_with_true(QFuture<QVariant> shown) {
  return shown
      .then(QtFuture::Launch::Sync,
            [](QFuture<QVariant> f) {
              if (f.resultCount() == 0) return false;
              const QVariant v = f.result();
              return v.metaType() == QMetaType::fromType<bool>() && v.toBool();
            })
      .onFailed([](const std::exception& e) {
        JVQ_WARN(kLogTarget, "audit note dialog: {}", e.what());
        return false;
      })
      .onCanceled([] { return false; });
}

// Enter submits and Escape cancels, as the dialog's own buttons do.
template <class Model>
QFuture<QVariant> show_note_dialog(ui_core::OverlayDialogManager& dialogs, std::unique_ptr<Model> model) {
  Model* m = model.get();
  ui_core::DialogRequest request;
  request.view = kAuditNoteView;
  request.content = std::move(model);
  request.onSubmit = [m] { m->submit(); };
  request.onCancel = [m] { m->cancel(); };
  request.made = [m](ui_core::Dialog& d) { m->attach(d); };
  return dialogs.show(std::move(request));
}

}  // namespace

bool auditBearerAllowed(const QString& apiServer) {
  const QUrl url(apiServer, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return true;
  if (scheme != u"http") return false;
  if (url.host().compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(url.host()) && address.isLoopback();
}

NoteEdit noteLineBreak(const QString& text, int baseOffset) {
  const int at = std::clamp(baseOffset, 0, static_cast<int>(text.size()));
  QString out = text;
  out.insert(at, QLatin1Char('\n'));
  return {clampNote(out), std::min(at + 1, kNoteMaxLength)};
}

QString clampNote(const QString& text) {
  if (text.size() <= kNoteMaxLength) return text;
  qsizetype n = kNoteMaxLength;
  if (text.at(n - 1).isHighSurrogate()) --n;
  return text.left(n);
}

NoteField::NoteField(QString initial, QString hint, std::function<void()> escape)
    : hint(std::move(hint)), text_(clampNote(initial)), escape_(std::move(escape)) {}

void NoteField::setText(const QString& text) {
  const QString clamped = clampNote(text);
  if (clamped == text_) {
    // The view keeps what it was given back, also when only its tail was cut off.
    if (clamped != text) emit textChanged();
    return;
  }
  text_ = clamped;
  emit textChanged();
}

int NoteField::enter(int baseOffset) {
  NoteEdit e = noteLineBreak(text_, baseOffset);
  text_ = e.text;
  emit textChanged();
  return e.caret;
}

void NoteField::escape() {
  // The action may close the dialog and with it this field.
  auto action = escape_;
  if (action) action();
}

bool allowAskForNoteAtEndOfConnection(ui_core::WindowContext& w, const std::optional<QUuid>& session,
                                      bool checkClose) {
  if (!session) return false;
  if (!w.mainGetLocalBoolOptionSync(kAskForNote)) return false;
  auto* impl = w.ffi().impl();
  if (!impl) return false;
  const QUuid s = *session;
  const QString server = bridge::call_guarded(
      Op::sessionGetAuditServerSync, [&] { return impl->sessionGetAuditServerSync(s, QStringLiteral("conn")); });
  if (server.isEmpty()) return false;
  if (bridge::call_guarded(Op::sessionGetAuditGuid, [&] { return impl->sessionGetAuditGuid(s); }).isEmpty())
    return false;
  if (!bridge::call_guarded(Op::sessionGetLastAuditNote, [&] { return impl->sessionGetLastAuditNote(s); })
           .isEmpty())
    return false;
  if (!checkClose) return true;
  return bridge::call_guarded(Op::willSessionCloseCloseSession, [&] { return impl->willSessionCloseCloseSession(s); });
}

QFuture<void> updateAuditNoteByGuid(ui_core::WindowContext& w, const QString& guid, const QString& note) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  auto finish = [promise] { promise->finish(); };
  JVQ_INFO(kLogTarget, "Updating audit note for GUID: {}", utf8(guid));
  auto* impl = w.ffi().impl();
  QFuture<QString> api;
  if (impl) api = bridge::call_guarded(Op::mainGetApiServer, [&] { return impl->mainGetApiServer(); });
  if (!api.isValid()) {
    JVQ_WARN(kLogTarget, "Error updating audit note: the window has no core");
    finish();
    return done;
  }
  QPointer<ui_core::WindowContext> win(&w);
  auto failed = [finish](const std::exception& e) {
    JVQ_WARN(kLogTarget, "Error updating audit note: {}", e.what());
    finish();
  };
  bridge::when_done(
      api, &w,
      [win, guid, note, finish, failed](const QString& server) {
        if (server.isEmpty()) {
          JVQ_WARN(kLogTarget, "API server is empty, cannot update audit note");
          return finish();
        }
        if (!auditBearerAllowed(server)) {
          JVQ_WARN(kLogTarget, "Audit note not sent: the API server {} is neither https nor on this machine",
                   utf8(ui_core::redact_for_log(server)));
          return finish();
        }
        HttpHeaders headers = win->getHttpHeaders();
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const nlohmann::json body{{"guid", utf8(guid)}, {"note", utf8(note)}};
        const QString payload =
            QString::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        bridge::when_done(
            put(*win, server + QStringLiteral("/api/audit"), std::move(headers), payload), win.data(),
            [guid, finish](const HttpResponse& r) {
              if (r.statusCode == 200) {
                JVQ_INFO(kLogTarget, "Successfully updated audit note for GUID: {}", utf8(guid));
              } else {
                JVQ_WARN(kLogTarget, "Failed to update audit note. Status: {}, Body: {}", r.statusCode,
                         utf8(ui_core::redact_for_log(r.body)));
              }
              finish();
            },
            failed);
      },
      failed);
  return done;
}

AuditNoteDialog::AuditNoteDialog(ui_core::WindowContext& w, const QUuid& session)
    : w_(w),
      session_(session),
      field_(
          [&] {
            auto* impl = w.ffi().impl();
            return impl ? bridge::call_guarded(Op::sessionGetLastAuditNote,
                                               [&] { return impl->sessionGetLastAuditNote(session); })
                        : QString();
          }(),
          w.translate(QStringLiteral("input note here")), [this] { cancel(); }) {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("Note"));
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("Cancel")), true, [this] { cancel(); });
  ok_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("OK")), false, [this] { submit(); });
}

void AuditNoteDialog::submit() {
  if (auto* impl = w_.ffi().impl()) {
    QFuture<void> sent = bridge::call_guarded(Op::sessionSendNote, [&] { return impl->sessionSendNote(session_, note()); });
    if (sent.isValid())
      bridge::when_done(sent, &w_, [] {}, [](const std::exception& e) { JVQ_WARN(kLogTarget, "note not sent: {}", e.what()); });
  }
  cancel();
}

void AuditNoteDialog::cancel() {
  if (dialog_) dialog_->close();
}

void showAuditDialog(ui_core::WindowContext& w, const QUuid& session, ui_core::OverlayDialogManager& dialogs) {
  (void)show_note_dialog(dialogs, std::make_unique<AuditNoteDialog>(w, session));
}

ConnEndAuditDialog::ConnEndAuditDialog(ui_core::WindowContext& w, const QUuid& session, ConnEndMessage message)
    : w_(w),
      session_(session),
      args_(std::move(message)),
      field_(QString(), w.translate(QStringLiteral("input note here")), [this] { cancel(); }) {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  const bool confirm = !args_.type;
  const QString type = confirm ? QStringLiteral("info") : *args_.type;
  const QString title = confirm ? QStringLiteral("Close") : args_.title.value_or(QString());
  const QString body = confirm ? QStringLiteral("Are you sure to close the connection?") : args_.text.value_or(QString());
  ui_core::msgboxContent(message_, w, type, tr(title), ui_core::translate_message(body, tr));
  option_fixed_ = w.isOptionFixed(kAskForNote);
  ask_for_note_ = w.mainGetLocalBoolOptionSync(kAskForNote);
  ask_for_note_label = tr(QStringLiteral("note-at-conn-end-tip"));
  ok_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("OK")), false, [this] { submit(); });
  if (type == u"relay-hint" || type == u"relay-hint2")
    retry_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("Retry")), false, [this] { retry(false); });
  if (type == u"relay-hint2")
    relay_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("Connect via relay")), false,
                                                          [this] { retry(true); });
  if (confirm)
    cancel_ = std::make_unique<ui_core::DialogButtonModel>(tr(QStringLiteral("Cancel")), true, [this] { cancel(); });
}

QList<QObject*> ConnEndAuditDialog::buttons() const {
  QList<QObject*> out;
  for (const auto* b : {ok_.get(), retry_.get(), relay_.get(), cancel_.get()})
    if (b) out << const_cast<ui_core::DialogButtonModel*>(b);
  return out;
}

void ConnEndAuditDialog::setAskForNote(bool on) {
  if (on == ask_for_note_ || option_fixed_) return;
  ask_for_note_ = on;
  emit changed();
}

void ConnEndAuditDialog::save(std::function<void()> then) {
  if (in_progress_) return;
  in_progress_ = true;
  ok_->set_enabled(false);
  if (cancel_) cancel_->set_enabled(false);
  emit changed();
  if (dialog_) dialog_->setState();
  QPointer<ConnEndAuditDialog> self(this);
  auto once = std::make_shared<bool>(false);
  // The flag is stored only once the note's update ended or was given up.
  auto go_on = [self, once, then = std::move(then)] {
    if (!self || std::exchange(*once, true)) return;
    if (self->save_deadline_) self->save_deadline_->cancel();
    if (!self->option_fixed_) (void)self->w_.mainSetLocalBoolOption(kAskForNote, self->ask_for_note_);
    then();
  };
  if (note().isEmpty()) return go_on();
  auto* impl = w_.ffi().impl();
  const QString guid =
      impl ? bridge::call_guarded(Op::sessionGetAuditGuid, [&] { return impl->sessionGetAuditGuid(session_); }) : QString();
  save_deadline_ = w_.timers().single_shot(kAuditSaveTimeoutMs, [go_on] {
    JVQ_WARN(kLogTarget, "updateAuditNoteByGuid timeout after 6s");
    go_on();
  });
  bridge::when_done(updateAuditNoteByGuid(w_, guid, note()), this, go_on, [go_on](const std::exception&) { go_on(); });
}

void ConnEndAuditDialog::submit() {
  QPointer<ConnEndAuditDialog> self(this);
  save([self] {
    if (self) self->close(false);
  });
}

void ConnEndAuditDialog::retry(bool force_relay) {
  QPointer<ConnEndAuditDialog> self(this);
  save([self, force_relay] {
    if (!self) return;
    // Closing frees this dialog: the reconnect is taken first.
    auto reconnect = self->args_.reconnect;
    self->close(true);
    if (reconnect) reconnect(force_relay);
  });
}

void ConnEndAuditDialog::cancel() {
  if (in_progress_) return;
  close(true);
}

void ConnEndAuditDialog::close(bool cancelled) {
  if (dialog_) dialog_->close(QVariant(cancelled));
}

QFuture<bool> showConnEndAuditDialogCloseCanceled(ui_core::WindowContext& w, const QUuid& session,
                                                 ui_core::OverlayDialogManager& dialogs, ConnEndMessage message) {
  const bool confirm = !message.type;
  if (!allowAskForNoteAtEndOfConnection(w, session, confirm)) return QtFuture::makeReadyFuture(false);
  dialogs.dismissAll();
  return closed_with_true(
      show_note_dialog(dialogs, std::make_unique<ConnEndAuditDialog>(w, session, std::move(message))));
}

void askNoteOnSessionClose(ui_core::WindowContext& w) {
  w.ask_note_on_close = [&w](const QUuid& session,
                             ui_core::OverlayDialogManager& dialogs) -> std::optional<QFuture<bool>> {
    if (!allowAskForNoteAtEndOfConnection(w, session, true)) return std::nullopt;
    return showConnEndAuditDialogCloseCanceled(w, session, dialogs);
  };
}

}  // namespace ui_models
