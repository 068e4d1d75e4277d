#include "ui_core/session_dialogs.hpp"

#include "login/login_boxes.hpp"
#include "ui_core/shared_state.hpp"

namespace ui_core {

namespace lb = login_detail;

namespace {

const QUrl kOsPasswordView(QStringLiteral("qrc:/qt/qml/Quillon/Core/OsPasswordView.qml"));
const QUrl kTrackpadSpeedView(QStringLiteral("qrc:/qt/qml/Quillon/Core/TrackpadSpeedView.qml"));
const QUrl kCustomImageQualityView(
    QStringLiteral("qrc:/qt/qml/Quillon/Core/CustomImageQualityView.qml"));
const QString kOsPassword = QStringLiteral("os-password");
const QString kAutoLogin = QStringLiteral("auto-login");

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

// Finished once the dialog shows.
std::shared_ptr<QPromise<void>> started() {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  return promise;
}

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
  auto promise = started();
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

std::optional<int> validateTrackpadSpeed(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < TrackpadSpeedWidget::kMin || v > TrackpadSpeedWidget::kMax) return std::nullopt;
  return v;
}

TrackpadSpeedDialogModel::TrackpadSpeedDialogModel(WindowContext& w, const QUuid& session,
                                                   int openingSpeed,
                                                   std::function<QFuture<void>()> reload)
    : win_(&w),
      session_(session),
      opening_(openingSpeed),
      holder_(std::make_shared<int>(openingSpeed)),
      last_text_(QString::number(openingSpeed)),
      reload_(std::move(reload)) {
  title = w.translate(QStringLiteral("Trackpad speed"));
  control_ = std::make_unique<TrackpadSpeedWidget>(
      w.timers(), holder_, nullptr, [this](const QString& t) { last_text_ = t; },
      [this](const QString& t) { submit(t); });
  cancel_ = lb::button(w, "Cancel", true, [this] { cancel(); });
  ok_ = lb::button(w, "OK", false, [this] { submit(); });
}

void TrackpadSpeedDialogModel::setSaving(bool on) {
  saving_ = on;
  cancel_->set_enabled(!on);
  ok_->set_enabled(!on);
  emit changed();
  if (dialog_) dialog_->setState();
}

void TrackpadSpeedDialogModel::cancel() {
  if (!saving_ && dialog_) dialog_->close();
}

void TrackpadSpeedDialogModel::saveFailed(const QString& error) {
  JVQ_WARN(kLogTarget, "Failed to save trackpad speed: {}", error.toStdString());
  if (!win_) return;
  win_->toasts().show(win_->translate(QStringLiteral("Failed")), ToastKind::Error);
  setSaving(false);
}

void TrackpadSpeedDialogModel::submit(std::optional<QString> text) {
  if (saving_ || !win_) return;
  last_text_ = text.value_or(last_text_);
  const std::optional<int> speed = validateTrackpadSpeed(last_text_);
  if (!speed) {
    win_->toasts().show(win_->translate(QStringLiteral("Invalid format")) +
                            QStringLiteral(": %1-%2").arg(TrackpadSpeedWidget::kMin).arg(
                                TrackpadSpeedWidget::kMax),
                        ToastKind::Error);
    return;
  }
  setSaving(true);
  QPointer<TrackpadSpeedDialogModel> self(this);
  auto close = [self] {
    if (self && self->dialog_) self->dialog_->close();
  };
  auto failed = [self](const std::exception& e) {
    if (self) self->saveFailed(QString::fromUtf8(e.what()));
  };
  // The peer hears only of a speed that changed.
  if (*speed == opening_ || !win_->ffi().impl()) return close();
  bridge::when_done(
      win_->ffi().impl()->sessionSetTrackpadSpeed(session_, *speed), this,
      [self, close, failed] {
        if (!self) return;
        if (!self->reload_) return close();
        bridge::when_done(self->reload_(), self.data(), close, failed);
      },
      failed);
}

void trackpadSpeedDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                         int openingSpeed, std::function<QFuture<void>()> reload) {
  auto model = std::make_unique<TrackpadSpeedDialogModel>(w, session, openingSpeed,
                                                          std::move(reload));
  TrackpadSpeedDialogModel* m = model.get();
  DialogRequest request;
  request.view = kTrackpadSpeedView;
  request.content = std::move(model);
  request.made = [m](Dialog& d) {
    m->attach(d);
    // While saving, the keys do nothing.
    d.on_submit = [m] { m->submit(); };
    d.on_cancel = [m] { m->cancel(); };
  };
  dialogs.show(std::move(request));
}

bool customImageQualityLimited(WindowContext& w, const QString& peer_id, bool publicServer,
                               const QString& peerVersion) {
  const auto type = ConnectionTypeState::find(w.registry(), peer_id);
  const bool direct = type && (*type)->direct.value().isEmpty();
  return (publicServer && !direct) || w.versionCmp(peerVersion, QStringLiteral("1.2.2")) < 0;
}

double customImageQualityInitial(const std::optional<QList<std::int32_t>>& stored, bool limited) {
  const double q = stored && !stored->isEmpty() ? stored->front() : 50;
  const double max = limited ? CustomImageQualityWidget::kMaxLimited
                             : CustomImageQualityWidget::kMaxMore;
  return q < CustomImageQualityWidget::kMinQuality || q > max ? 50 : q;
}

QFuture<void> customImageQualityDialog(WindowContext& w, const QUuid& session,
                                       const QString& peer_id, OverlayDialogManager& dialogs,
                                       const QString& peerVersion) {
  QPointer<WindowContext> win(&w);
  QPointer<OverlayDialogManager> mgr(&dialogs);
  auto* impl = w.ffi().impl();
  if (!impl) return ready();
  auto promise = started();
  const QFuture<void> shown = promise->future();
  auto open = [win, mgr, session, peer_id, peerVersion, promise](
                  bool publicServer, std::optional<QList<std::int32_t>> stored) {
    promise->finish();
    if (!win || !mgr) return;
    const bool limited = customImageQualityLimited(*win, peer_id, publicServer, peerVersion);
    const double initial = customImageQualityInitial(stored, limited);
    // Sent at most once unless moved: Close sends the opening quality when nothing was.
    auto sent = std::make_shared<bool>(false);
    auto setCustomValues = [win, session, initial, sent](std::optional<double> quality) {
      JVQ_DEBUG(kLogTarget, "setCustomValues quality:{}", quality ? *quality : -1.0);
      if (!win || !win->ffi().impl()) return ready();
      if (!quality && *sent) return ready();
      *sent = true;
      const auto value = static_cast<std::int32_t>(quality.value_or(initial));
      return win->ffi().impl()->sessionSetCustomImageQuality(session, value);
    };
    auto model = std::make_unique<CustomImageQualityModel>();
    model->title = win->translate(QStringLiteral("Custom Image Quality"));
    CustomImageQualityWidget::Inputs in;
    in.quality = initial;
    in.showMore = !limited;
    in.onQuality = [setCustomValues, win](double q) {
      lb::send(setCustomValues(q), win, "sessionSetCustomImageQuality");
    };
    model->control_ = customImageQualityWidget(
        win->timers(), std::move(in), [win](const QString& t) { return win->translate(t); });
    model->close_ = lb::button(*win, "Close", false, [setCustomValues, win, mgr] {
      bridge::when_done(
          setCustomValues(std::nullopt), win.data(),
          [mgr] {
            if (mgr) mgr->dismissAll();
          },
          [mgr](const std::exception& e) {
            JVQ_WARN(kLogTarget, "[session] sessionSetCustomImageQuality failed: {}", e.what());
            if (mgr) mgr->dismissAll();
          });
    });
    DialogButtonModel* close = model->close_.get();
    DialogRequest request;
    request.view = kCustomImageQualityView;
    request.content = std::move(model);
    request.made = [close](Dialog& d) {
      d.on_submit = [close] { close->press(); };
      d.on_cancel = [close] { close->press(); };
    };
    mgr->show(std::move(request));
  };
  // The control needs both answers; a failed one counts as its default.
  auto with_public = [win, session, open](bool publicServer) {
    if (!win || !win->ffi().impl()) return open(publicServer, std::nullopt);
    bridge::when_done(
        win->ffi().impl()->sessionGetCustomImageQuality(session), win.data(),
        [open, publicServer](const std::optional<QList<std::int32_t>>& q) { open(publicServer, q); },
        [open, publicServer](const std::exception& e) {
          JVQ_WARN(kLogTarget, "[session] sessionGetCustomImageQuality failed: {}", e.what());
          open(publicServer, std::nullopt);
        });
  };
  bridge::when_done(impl->mainIsUsingPublicServer(), &w, with_public,
                    [with_public](const std::exception& e) {
                      JVQ_WARN(kLogTarget, "[session] mainIsUsingPublicServer failed: {}",
                               e.what());
                      with_public(true);
                    });
  return shown;
}

}  // namespace ui_core
