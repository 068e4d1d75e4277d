// The elevation chain: the request (ask the remote user, or send an administrator account),
// the wait for the peer's prompt, and the error that offers the request again.
#include "login/login_boxes.hpp"
#include "ui_core/login_dialogs.hpp"

namespace ui_core {

namespace lb = login_detail;

namespace {

const QUrl kRequestElevationView(
    QStringLiteral("qrc:/qt/qml/Quillon/Core/RequestElevationView.qml"));

}  // namespace

RequestElevationModel::RequestElevationModel(WindowContext& w, const QUuid& session,
                                             OverlayDialogManager& dialogs)
    : link_{&w, &dialogs, nullptr, session} {
  auto tr = [&w](const QString& t) { return w.translate(t); };
  title = tr(QStringLiteral("Request Elevation"));
  ask_label = tr(QStringLiteral("Ask the remote user for authentication"));
  ask_note = tr(QStringLiteral("Choose this if the remote account is administrator"));
  logon_label = tr(QStringLiteral("Transmit the username and password of administrator"));
  logon_tip = tr(QStringLiteral("still_click_uac_tip"));
  username_label = tr(QStringLiteral("Username"));
  username_hint = tr(QStringLiteral("elevation_username_tip"));
  password_ = std::make_unique<PasswordFieldModel>(tr);
  password_->auto_focus = false;
  cancel_ = lb::button(w, "Cancel", true, [this] { cancel(); });
  ok_ = lb::button(w, "OK", false, [this] { submit(); });
}

void RequestElevationModel::setMethod(const QString& method) {
  if (method == method_ || (!method.isEmpty() && method != QLatin1String("logon"))) return;
  method_ = method;
  emit changed();
  if (link_.dialog) link_.dialog->setState();
}

void RequestElevationModel::setUsername(const QString& name) {
  if (name == username_) return;
  username_ = name;
  emit changed();
}

void RequestElevationModel::submit() {
  WindowContext* w = link_.win;
  if (link_.done || !w) return;
  auto* impl = w->ffi().impl();
  if (method_ == QLatin1String("logon")) {
    // The account goes as typed: a password may begin or end with a blank.
    if (username_.isEmpty()) {
      username_error_ = w->translate(QStringLiteral("Empty Username"));
      emit changed();
      return;
    }
    if (password_->text.isEmpty()) {
      password_->setErrorText(w->translate(QStringLiteral("Empty Password")));
      return;
    }
    if (impl)
      lb::send(impl->sessionElevateWithLogon(link_.session, username_, password_->text), w,
               "sessionElevateWithLogon");
  } else if (impl) {
    lb::send(impl->sessionElevateDirect(link_.session), w, "sessionElevateDirect");
  }
  link_.done = true;
  link_.close();
  if (link_.dialogs)
    showWaitUacDialog(*w, link_.session, *link_.dialogs, QStringLiteral("wait-uac"));
}

void RequestElevationModel::cancel() {
  if (link_.first()) link_.close();
}

void showRequestElevationDialog(WindowContext& w, const QUuid& session,
                                OverlayDialogManager& dialogs) {
  auto model = std::make_unique<RequestElevationModel>(w, session, dialogs);
  dialogs.dismissAll();
  lb::show_model(dialogs, std::move(model), kRequestElevationView,
                 lb::session_tag(session, QStringLiteral("-request-elevation")), true, true);
}

void showWaitUacDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                       const QString& type) {
  dialogs.dismissAll();
  auto state = lb::box_link(w, dialogs, session);
  auto model =
      lb::box_content(w, type, QStringLiteral("Wait"), QStringLiteral("wait_accept_uac_tip"));
  model->owned.push_back(lb::button(w, "OK", false, [state] {
    if (state->first()) state->close();
  }));
  lb::show_box(dialogs, std::move(model), state,
               lb::session_tag(session, QStringLiteral("-wait-uac")), {}, {});
}

void showElevationError(WindowContext& w, const QUuid& session, const QString& type,
                        const QString& title, const QString& text, OverlayDialogManager& dialogs) {
  auto state = lb::box_link(w, dialogs, session);
  auto cancel = [state] {
    if (state->first()) state->close();
  };
  auto retry = [state] {
    if (state->first()) state->close_then(showRequestElevationDialog);
  };
  auto model = lb::box_content(w, type, title, text);
  model->owned.push_back(lb::button(w, "Cancel", true, cancel));
  // Retrying cannot give a permission the peer lacks; Enter still retries.
  if (text != QLatin1String("No permission"))
    model->owned.push_back(lb::button(w, "Retry", false, retry));
  lb::show_box(dialogs, std::move(model), state, lb::session_tag(session, QLatin1Char('-') + type),
               retry, cancel);
}

}  // namespace ui_core
