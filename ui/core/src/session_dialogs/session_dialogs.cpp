#include "ui_core/session_dialogs.hpp"

#include "login/login_boxes.hpp"

namespace ui_core {

namespace lb = login_detail;

namespace {

const QUrl kOsPasswordView(QStringLiteral("qrc:/qt/qml/Quillon/Core/OsPasswordView.qml"));
const QString kOsPassword = QStringLiteral("os-password");
const QString kAutoLogin = QStringLiteral("auto-login");

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

}  // namespace

OsPasswordModel::OsPasswordModel(WindowContext& w, const QUuid& session, bool login,
                                 const QString& password, bool auto_login,
                                 std::function<void()> done)
    : win_(&w),
      session_(session),
      login_(login),
      auto_login_(auto_login),
      on_done_(std::move(done)) {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("OS Password"));
  auto_login_label = tr(QStringLiteral("Auto Login"));
  password_ = std::make_unique<PasswordFieldModel>(tr);
  password_->text = password;
  cancel_ = lb::button(w, "Cancel", true, [this] { cancel(); });
  ok_ = lb::button(w, "OK", false, [this] { submit(); });
}

void OsPasswordModel::setAutoLogin(bool on) {
  if (on == auto_login_) return;
  auto_login_ = on;
  emit changed();
  if (dialog_) dialog_->setState();
}

void OsPasswordModel::finish() {
  done_ = true;
  auto done = std::move(on_done_);
  if (dialog_) dialog_->close();
  if (done) done();
}

void OsPasswordModel::submit() {
  if (done_ || !win_) return;
  const QString password = password_->text.trimmed();
  if (auto* impl = win_->ffi().impl()) {
    lb::send(impl->sessionPeerOption(session_, kOsPassword, password), win_, "sessionPeerOption");
    lb::send(impl->sessionPeerOption(session_, kAutoLogin,
                                     auto_login_ ? QStringLiteral("Y") : QString()),
             win_, "sessionPeerOption");
    if (!password.isEmpty() && login_)
      lb::send(impl->sessionInputOsPassword(session_, password), win_, "sessionInputOsPassword");
  }
  finish();
}

void OsPasswordModel::cancel() {
  if (!done_) finish();
}

QFuture<void> showSetOSPassword(WindowContext& w, const QUuid& session, bool login,
                                OverlayDialogManager& dialogs, std::optional<QString> password,
                                std::function<void()> done) {
  auto* impl = w.ffi().impl();
  if (!impl) return ready();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> shown = promise->future();
  QPointer<WindowContext> win(&w);
  QPointer<OverlayDialogManager> mgr(&dialogs);
  auto open = [win, mgr, session, login, done, promise](QString text, bool auto_login) {
    if (win && mgr)
      lb::show_model(
          *mgr, std::make_unique<OsPasswordModel>(*win, session, login, text, auto_login, done),
          kOsPasswordView, std::nullopt, true, true);
    promise->finish();
  };
  // The dialog shows even when the core cannot say: an empty password, auto login on.
  auto with_auto_login = [win, session, open](QString text) {
    if (!win || !win->ffi().impl()) return open(text, true);
    bridge::when_done(
        win->ffi().impl()->sessionGetOption(session, kAutoLogin), win.data(),
        [open, text](const std::optional<QString>& v) { open(text, !(v && v->isEmpty())); },
        [open, text](const std::exception& e) {
          JVQ_WARN(kLogTarget, "[session] sessionGetOption failed: {}", e.what());
          open(text, true);
        });
  };
  if (password) {
    with_auto_login(*password);
    return shown;
  }
  bridge::when_done(
      impl->sessionGetOption(session, kOsPassword), &w,
      [with_auto_login](const std::optional<QString>& v) {
        with_auto_login(v.value_or(QString()));
      },
      [with_auto_login](const std::exception& e) {
        JVQ_WARN(kLogTarget, "[session] sessionGetOption failed: {}", e.what());
        with_auto_login(QString());
      });
  return shown;
}

QFuture<void> showRestartRemoteDevice(WindowContext& w, const SessionPeerInfo& peer,
                                      const QString& peer_id, const QUuid& session,
                                      OverlayDialogManager& dialogs) {
  auto model = std::make_unique<MessageBoxModel>();
  // The peer's names are outside text: they show as they are, never translated.
  msgboxContent(*model, w, QString(), w.translate(QStringLiteral("Restart remote device")),
                w.translate(QStringLiteral("Are you sure you want to restart")) +
                    QStringLiteral(" \n") + peer.username + QLatin1Char('@') + peer.hostname +
                    QLatin1Char('(') + peer_id + QStringLiteral(") ?"));
  model->icon = QStringLiteral("warning");
  model->icon_colour = QStringLiteral("#ff0000");
  auto state = lb::box_link(w, dialogs, session);
  auto yes = [state] {
    if (state->first() && state->dialog) state->dialog->close(true);
  };
  auto no = [state] {
    if (state->first()) state->close();
  };
  model->owned.push_back(lb::button(w, "Cancel", true, no));
  model->owned.push_back(lb::button(w, "OK", false, yes));
  DialogRequest request;
  request.view = lb::kMessageBoxView;
  request.content = std::move(model);
  request.made = [state, yes, no](Dialog& d) {
    state->dialog = &d;
    d.on_submit = yes;
    d.on_cancel = no;
  };
  QPointer<WindowContext> win(&w);
  // Closed without a result, the future holds none.
  return dialogs.show(std::move(request)).then(&w, [win, session](QFuture<QVariant> closed) {
    const bool yes = closed.resultCount() > 0 && closed.result().toBool();
    if (!win || !yes || !win->ffi().impl()) return;
    lb::send(win->ffi().impl()->sessionRestartRemoteDevice(session), win,
             "sessionRestartRemoteDevice");
  });
}

QFuture<void> showConfirmSwitchSidesDialog(WindowContext& w, const QUuid& session,
                                           const QString& peer_id, OverlayDialogManager& dialogs) {
  auto state = lb::box_link(w, dialogs, session);
  auto model = lb::box_content(w, QStringLiteral("info"), QStringLiteral("Switch Sides"),
                               QStringLiteral("Please confirm if you want to share your desktop?"));
  auto cancel = [state] {
    if (state->first()) state->close();
  };
  // The tab closes once the peer has been asked; a failure leaves it open (logged).
  auto ok = [state, peer_id] {
    WindowContext* win = state->win;
    if (!state->first() || !win || !win->ffi().impl()) return;
    bridge::when_done(
        win->ffi().impl()->sessionSwitchSides(state->session), win,
        [state, peer_id] {
          state->close();
          if (state->win) closeConnection(*state->win, peer_id);
        },
        [state](const std::exception& e) {
          JVQ_WARN(kLogTarget, "[session] sessionSwitchSides failed: {}", e.what());
          state->close();
        });
  };
  model->owned.push_back(lb::button(w, "Cancel", true, cancel));
  model->owned.push_back(lb::button(w, "OK", false, ok));
  lb::show_box(dialogs, std::move(model), state, std::nullopt, ok, cancel);
  return ready();
}

}  // namespace ui_core
