#include "ui_core/login_dialogs.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "login/login_boxes.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

namespace {

const QUrl kConnectView(QStringLiteral("qrc:/qt/qml/Quillon/Core/ConnectDialogView.qml"));
const QUrl kPasswordAlertView(QStringLiteral("qrc:/qt/qml/Quillon/Core/PasswordAlertView.qml"));
const QUrl kTwoFaView(QStringLiteral("qrc:/qt/qml/Quillon/Core/TwoFaDialogView.qml"));
const QUrl kSessionsView(QStringLiteral("qrc:/qt/qml/Quillon/Core/WindowsSessionsView.qml"));

}  // namespace

namespace lb = login_detail;

bool SessionDialogLink::first() {
  if (done) return false;
  done = true;
  return true;
}

void SessionDialogLink::close() {
  if (dialog) dialog->close();
}

void SessionDialogLink::close_then_log_in() {
  close();
  if (!dialogs) return;
  dialogs->showLoading(QStringLiteral("Logging in..."), [win = win] {
    if (win) closeConnection(*win);
  });
}

void SessionDialogLink::close_then_disconnect() {
  close();
  if (win) closeConnection(*win);
}

void SessionDialogLink::close_then(void (*next)(WindowContext&, const QUuid&,
                                                OverlayDialogManager&)) {
  close();
  if (win && dialogs) next(*win, session, *dialogs);
}

ConnectDialogModel::ConnectDialogModel(WindowContext& w, const QUuid& session,
                                       OverlayDialogManager& dialogs, bool os_account,
                                       bool password, const QString& desc_tip_key)
    : has_os(os_account), has_password(password), link_{&w, &dialogs, nullptr, session} {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  if (!desc_tip_key.isEmpty()) desc_tip = tr(desc_tip_key);
  username_label = tr(QStringLiteral("Username"));
  password_tip = tr(QStringLiteral("verify_corvella_password_tip"));
  remember_label = tr(QStringLiteral("Remember password"));
  empty_username_ = tr(QStringLiteral("Empty Username"));
  if (os_account) {
    os_password_ = std::make_unique<PasswordFieldModel>(tr);
    os_password_->auto_focus = false;
  }
  if (password) {
    password_ = std::make_unique<PasswordFieldModel>(tr);
    // The field asks for the focus only when no OS account comes first.
    password_->auto_focus = !os_account;
  }
  if (w.product() && !os_account && password) {
    msgboxContent(*this, w, QStringLiteral("input-password"),
                  w.lt(QString::fromUtf8("输入连接密码"), QStringLiteral("Enter password")),
                  w.lt(QString::fromUtf8("请输入对方 Quillon 显示的密码"),
                       QStringLiteral("Enter the password shown on the remote Quillon")));
    placeholder = w.lt(QString::fromUtf8("密码"), QStringLiteral("Password"));
    remember_label = w.lt(QString::fromUtf8("记住密码"), QStringLiteral("Remember password"));
    owned.push_back(lb::button(w, "Cancel", true, [this] { cancel(); }));
    owned.push_back(std::make_unique<DialogButtonModel>(
        w.lt(QString::fromUtf8("连接"), QStringLiteral("Connect")), false, [this] { submit(); }));
  } else {
    title = tr(QStringLiteral("Password Required"));
    owned.push_back(lb::button(w, "Cancel", true, [this] { cancel(); }));
    owned.push_back(lb::button(w, "OK", false, [this] { submit(); }));
  }
}

void ConnectDialogModel::setOsUsername(const QString& name) {
  if (name == os_username_) return;
  os_username_ = name;
  username_error_.clear();
  emit changed();
}

void ConnectDialogModel::setRemember(bool remember) {
  if (remember == remember_) return;
  remember_ = remember;
  emit changed();
  if (link_.dialog) link_.dialog->setState();
}

void ConnectDialogModel::submit() {
  if (link_.done) return;
  if (has_os && os_username_.trimmed().isEmpty()) {
    username_error_ = empty_username_;
    emit changed();
    return;
  }
  const QString user = has_os ? os_username_.trimmed() : QString();
  const QString os_password = has_os ? os_password_->text.trimmed() : QString();
  const QString password = has_password ? password_->text.trimmed() : QString();
  // An empty password is refused without a word: the dialog stays.
  if (has_password && password.isEmpty()) return;
  link_.done = true;
  if (link_.win && link_.win->ffi().impl())
    lb::send(link_.win->ffi().impl()->sessionLogin(link_.session, user, os_password, password,
                                                   remember_),
             link_.win, "sessionLogin");
  link_.close_then_log_in();
}

void ConnectDialogModel::cancel() {
  if (link_.first()) link_.close_then_disconnect();
}

namespace {

void connect_dialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                    bool os_account, bool password, const QString& tip) {
  QPointer<WindowContext> win(&w);
  QPointer<OverlayDialogManager> mgr(&dialogs);
  auto open = [win, mgr, session, os_account, password, tip](bool remember) {
    if (!win || !mgr) return;
    auto model =
        std::make_unique<ConnectDialogModel>(*win, session, *mgr, os_account, password, tip);
    model->setRemember(remember);
    const QUrl view = win->product() && !os_account && password ? kPasswordAlertView : kConnectView;
    mgr->dismissAll();
    lb::show_model(*mgr, std::move(model), view, std::nullopt, true, true);
  };
  if (!password || !w.ffi().impl()) return open(false);
  // The remembered flag is read before anything shows.
  bridge::when_done(
      w.ffi().impl()->sessionGetRemember(session), &w,
      [open](std::optional<bool> remember) { open(remember.value_or(false)); },
      [open](const std::exception& e) {
        JVQ_WARN(kLogTarget, "[login] sessionGetRemember failed: {}", e.what());
        open(false);
      });
}

}  // namespace

void enterPasswordDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs) {
  connect_dialog(w, session, dialogs, false, true, QString());
}

void enterUserLoginDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs) {
  connect_dialog(w, session, dialogs, true, false, QStringLiteral("terminal-admin-login-tip"));
}

void enterUserLoginAndPasswordDialog(WindowContext& w, const QUuid& session,
                                     OverlayDialogManager& dialogs) {
  connect_dialog(w, session, dialogs, true, true, QStringLiteral("terminal-admin-login-tip"));
}

TwoFaDialogModel::TwoFaDialogModel(WindowContext& w, const QUuid& session,
                                   OverlayDialogManager& dialogs)
    : link_{&w, &dialogs, nullptr, session} {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("enter-2fa-title"));
  trust_label = tr(QStringLiteral("Trust this device"));
  code_ = std::make_unique<CodeFieldModel>(CodeFieldModel::TwoFa, tr);
  code_->title = tr(QStringLiteral("Verification code"));
  if (auto* impl = w.ffi().impl())
    trust_shown = bridge::call_guarded(ui_abi::Op::sessionGetEnableTrustedDevices, [&] {
      return impl->sessionGetEnableTrustedDevices(session);
    });
  cancel_ = lb::button(w, "Cancel", true, [this] { cancel(); });
  ok_ = lb::button(w, "OK", false, [this] { submit(); });
  ok_->set_enabled(false);
  connect(code_.get(), &CodeFieldModel::changed, this, [this] {
    const bool ready = code_->ready();
    if (ready == ready_) return;
    ready_ = ready;
    ok_->set_enabled(ready);
    emit changed();
  });
}

void TwoFaDialogModel::setTrust(bool trust) {
  if (trust == trust_) return;
  trust_ = trust;
  emit changed();
}

void TwoFaDialogModel::submit() {
  if (!link_.first()) return;
  if (link_.win && link_.win->ffi().impl())
    lb::send(link_.win->ffi().impl()->sessionSend2Fa(link_.session, code_->text().trimmed(),
                                                     trust_shown && trust_),
             link_.win, "sessionSend2Fa");
  link_.close_then_log_in();
}

void TwoFaDialogModel::cancel() {
  if (link_.first()) link_.close_then_disconnect();
}

void enter2FaDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs) {
  dialogs.dismissAll();
  lb::show_model(dialogs, std::make_unique<TwoFaDialogModel>(w, session, dialogs), kTwoFaView,
                 std::nullopt, true, true);
}

void wrongPasswordDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                         const QString& type, const QString& title, const QString& text) {
  dialogs.dismissAll();
  auto state = lb::box_link(w, dialogs, session);
  // The password dialog dismisses this box once it shows.
  auto retry = [state] {
    if (state->first() && state->win && state->dialogs)
      enterPasswordDialog(*state->win, state->session, *state->dialogs);
  };
  auto cancel = [state] {
    if (state->first()) state->close_then_disconnect();
  };
  auto model = lb::box_content(w, type, title, text);
  model->owned.push_back(lb::button(w, "Cancel", true, cancel));
  model->owned.push_back(lb::button(w, "Retry", false, retry));
  lb::show_box(dialogs, std::move(model), state, std::nullopt, retry, cancel);
}

void showWaitAcceptDialog(WindowContext& w, const QString& type, const QString& title,
                          const QString& text, OverlayDialogManager& dialogs) {
  dialogs.dismissAll();
  auto state = lb::box_link(w, dialogs);
  // Cancel only closes the connection: the box stays until the session replaces it.
  auto cancel = [state] {
    if (state->first() && state->win) closeConnection(*state->win);
  };
  auto model = lb::box_content(w, type, title, text);
  model->owned.push_back(lb::button(w, "Cancel", true, cancel));
  lb::show_box(dialogs, std::move(model), state, std::nullopt, {}, cancel);
}

void showOnBlockDialog(WindowContext& w, const QUuid& session, const QString& type,
                       const QString& title, const QString& text, OverlayDialogManager& dialogs) {
  // No stacking on an elevation dialog of the same session.
  if (dialogs.existing(lb::session_tag(session, QStringLiteral("-wait-uac"))) ||
      dialogs.existing(lb::session_tag(session, QStringLiteral("-request-elevation"))))
    return;
  auto tr = [&w](const QString& t) { return w.translate(t); };
  const QString shown =
      translate_message(text, tr) +
      (type.contains(QLatin1String("uac")) ? QStringLiteral("\n") : QStringLiteral("\n\n")) +
      tr(QStringLiteral("request_elevation_tip"));
  auto model = std::make_unique<MessageBoxModel>();
  msgboxContent(*model, w, type, tr(title), shown);
  auto state = lb::box_link(w, dialogs, session);
  auto wait = [state] {
    if (state->first()) state->close();
  };
  auto request = [state] {
    if (state->first()) state->close_then(showRequestElevationDialog);
  };
  model->owned.push_back(lb::button(w, "Wait", true, wait));
  model->owned.push_back(lb::button(w, "Request Elevation", false, request));
  lb::show_box(dialogs, std::move(model), state, lb::session_tag(session, QLatin1Char('-') + type),
               request, wait);
}

std::vector<WindowsSession> windows_sessions(const QString& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) {
    JVQ_WARN(kLogTarget, "[login] windows sessions are no JSON list: {}",
             error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                     : std::string("not a list"));
    return {};
  }
  std::vector<WindowsSession> out;
  for (const QJsonValue& v : doc.array()) {
    const QJsonValue sid = v.toObject().value(QLatin1String("sid"));
    const QJsonValue name = v.toObject().value(QLatin1String("name"));
    if (sid.isString() && name.isString()) out.push_back({sid.toString(), name.toString()});
  }
  return out;
}

void WindowsSessionsModel::select(const QString& key) {
  if (key == selected_ || !keys.contains(key)) return;
  selected_ = key;
  emit changed();
}

void showWindowsSessionsDialog(WindowContext& w, const QString& title, const QString& text,
                               OverlayDialogManager& dialogs, const QUuid& session,
                               const QString& sessions_json) {
  auto model = std::make_unique<WindowsSessionsModel>();
  auto tr = [&w](const QString& t) { return w.translate(t); };
  msgboxContent(*model, w, QString(), tr(title), translate_message(text, tr));
  for (const WindowsSession& s : windows_sessions(sessions_json)) {
    model->keys << s.sid;
    model->names << s.name;
  }
  if (!model->keys.isEmpty()) model->select(model->keys.front());
  dialogs.dismissAll();
  auto state = lb::box_link(w, dialogs, session);
  if (model->keys.isEmpty()) {
    // Nothing to choose: the only way on is to close the connection.
    model->owned.push_back(lb::button(w, "Cancel", true, [state] {
      if (state->first()) state->close_then_disconnect();
    }));
  } else {
    WindowsSessionsModel* m = model.get();
    model->owned.push_back(lb::button(w, "Connect", false, [state, m] {
      if (!state->first()) return;
      if (state->win && state->win->ffi().impl())
        lb::send(
            state->win->ffi().impl()->sessionSendSelectedSessionId(state->session, m->selected()),
            state->win, "sessionSendSelectedSessionId");
      state->close();
    }));
  }
  lb::show_box(dialogs, std::move(model), state, std::nullopt, {}, {}, kSessionsView);
}

bool showSessionLoginDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                            const QString& type, const QString& title, const QString& text) {
  if (type == QLatin1String("input-password")) {
    enterPasswordDialog(w, session, dialogs);
  } else if (type == QLatin1String("re-input-password")) {
    wrongPasswordDialog(w, session, dialogs, type, title, text);
  } else if (type == QLatin1String("input-2fa")) {
    enter2FaDialog(w, session, dialogs);
  } else if (type == QLatin1String("terminal-admin-login")) {
    enterUserLoginDialog(w, session, dialogs);
  } else if (type == QLatin1String("terminal-admin-login-password")) {
    enterUserLoginAndPasswordDialog(w, session, dialogs);
  } else if (type == QLatin1String("wait-remote-accept-nook")) {
    showWaitAcceptDialog(w, type, title, text, dialogs);
  } else if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated")) {
    showOnBlockDialog(w, session, type, title, text, dialogs);
  } else if (type == QLatin1String("wait-uac")) {
    showWaitUacDialog(w, session, dialogs, type);
  } else if (type == QLatin1String("elevation-error")) {
    showElevationError(w, session, type, title, text, dialogs);
  } else {
    return false;
  }
  return true;
}

}  // namespace ui_core
