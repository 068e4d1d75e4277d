#include <QJsonDocument>
#include <QPromise>

#include <map>
#include <memory>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/two_factor.hpp"
#include "ui_models/api_client.hpp"
#include "ui_settings/account.hpp"

namespace ui_settings {

namespace {

using ui_abi::Op;
using ui_core::WindowContext;
using ui_models::LoginRequest;
using ui_models::LoginResponse;
using ui_models::RequestException;
using ui_models::UserModel;

const QUrl kLoginView(QStringLiteral("qrc:/qt/qml/Quillon/Settings/LoginDialogView.qml"));
const QUrl kVerificationView(QStringLiteral("qrc:/qt/qml/Quillon/Settings/VerificationCodeView.qml"));

UserModel& user_model(WindowContext& w) { return w.globalFFI()->model<UserModel>(w); }

QFuture<void> set_local_option(WindowContext& w, const QString& key, const QString& value) {
  auto* impl = w.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  QFuture<void> stored = bridge::call_guarded(Op::mainSetLocalOption, [&] { return impl->mainSetLocalOption(key, value); });
  return stored.isCanceled() ? QtFuture::makeReadyFuture() : stored;
}

// A dialog's future as an optional result: none when it closed without one or failed to show.
QFuture<std::optional<bool>> optional_result(QFuture<QVariant> shown) {
  return shown.then(QtFuture::Launch::Sync, [](QFuture<QVariant> f) -> std::optional<bool> {
    try {
      if (f.resultCount() > 0 && f.result().isValid()) return f.result().toBool();
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "dialog not shown: {}", e.what());
    }
    return std::nullopt;
  });
}

// What a failed sign-in shows: the server's error translated, else "Unknown Error: " and
// the failure (its first line: a relayed answer that did not parse carries the body).
QString failure_text(WindowContext& w, const std::exception& e) {
  if (auto* r = dynamic_cast<const RequestException*>(&e)) return w.translate(r->error);
  return QStringLiteral("Unknown Error: ") + ui_models::apiErrorForLog(e);
}

// The keys of a reply and its size, for the log: its values hold the token.
std::string shape_of(const QJsonObject& o) {
  return o.keys().join(u',').toStdString() + " (" +
         std::to_string(QJsonDocument(o).toJson(QJsonDocument::Compact).size()) + " bytes)";
}

// The callers waiting for the open classic dialog of each window, each with a future of
// its own (a future takes one continuation); window thread only.
using Waiters = std::vector<std::shared_ptr<QPromise<std::optional<bool>>>>;
std::map<const WindowContext*, Waiters>& open_dialogs() {
  static std::map<const WindowContext*, Waiters> open;
  return open;
}

QFuture<std::optional<bool>> wait_for(Waiters& waiters) {
  auto p = std::make_shared<QPromise<std::optional<bool>>>();
  p->start();
  waiters.push_back(p);
  return p->future();
}

}  // namespace

void handleLoginResponse(WindowContext& w, const LoginResponse& reply, bool store, LoginReplyActions actions) {
  if (reply.type == QLatin1String("access_token")) {
    if (!reply.access_token || reply.access_token->isEmpty()) return;
    if (!store) {
      if (actions.close) actions.close(true);
      return;
    }
    const QJsonObject info = reply.user ? reply.user->toJson() : QJsonObject();
    QFuture<void> token = set_local_option(w, ui_core::option_key(ui_core::local_keys::kAccessToken), *reply.access_token);
    QPointer<WindowContext> window(&w);
    token.then(QtFuture::Launch::Sync, [window, info, close = actions.close](QFuture<void>) {
      if (!window) return;
      set_local_option(*window, ui_core::option_key(ui_core::local_keys::kUserInfo),
                       QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)))
          .then(QtFuture::Launch::Sync, [close](QFuture<void>) {
            if (close) close(true);
          });
    });
    return;
  }
  if (reply.type == QLatin1String("email_check")) {
    const QString kind = reply.tfa_type.value_or(QStringLiteral("email_check"));
    if (kind != QLatin1String("email_check") && kind != QLatin1String("tfa_check")) {
      if (actions.showError) actions.showError(QStringLiteral("Failed, bad tfa type from server"));
      return;
    }
    if (actions.stopProgress) actions.stopProgress();
    QPointer<WindowContext> window(&w);
    bridge::when_done(
        verificationCodeDialog(w, reply.user, reply.secret.value_or(QString()), kind == QLatin1String("email_check")),
        &w,
        [close = actions.close](std::optional<bool> done) {
          if (done == true && close) close(false);
        },
        [](const std::exception&) {});
    return;
  }
  if (actions.showError) actions.showError(QStringLiteral("Failed, bad response from server"));
}

LoginDialogState::LoginDialogState(WindowContext& w, std::shared_ptr<OidcAuthController> controller)
    : w_(w), controller_(std::move(controller)) {
  if (auto info = UserModel::getLocalUserInfo(w)) user_name_ = info->value(QLatin1String("name")).toString();
  const ui_core::Translator tr = [&w](const QString& t) { return w.translate(t); };
  password_ = std::make_unique<ui_core::PasswordFieldModel>(tr, QStringLiteral("Password"));
  password_->auto_focus = false;
  connect(password_.get(), &ui_core::PasswordFieldModel::changed, this, [this] {
    // Typing clears the password's error.
    if (password_->text == last_password_) return;
    last_password_ = password_->text;
    if (!password_->error_text.isEmpty()) password_->setErrorText(QString());
  });
  texts = {{"title", w.translate(QStringLiteral("Login"))},
           {"username", w.translate(QStringLiteral("Username"))},
           {"login", w.translate(QStringLiteral("Login"))},
           {"or", w.translate(QStringLiteral("or"))},
           {"networkErrorTip", w.translate(QStringLiteral("network_error_tip"))},
           {"retry", w.translate(QStringLiteral("Retry"))}};
  connect(&controller_->currentOperation, &ui_core::ObservableText::changed, this, &LoginDialogState::changed);
}

LoginDialogState::~LoginDialogState() = default;

void LoginDialogState::setUserName(const QString& name) {
  if (name == user_name_) return;
  user_name_ = name;
  user_name_error_.clear();
  emit changed();
}

bool LoginDialogState::loginEnabled() const { return controller_->currentOperation.value().isEmpty() && !in_progress_; }

QList<QObject*> LoginDialogState::providers() const {
  QList<QObject*> out;
  for (const auto& p : providers_) out << p.get();
  return out;
}

void LoginDialogState::setPasswordError(const QString& text) {
  last_password_ = password_->text;
  password_->setErrorText(text);
  emit changed();
}

void LoginDialogState::close(std::optional<bool> result) {
  password_->text.clear();
  last_password_.clear();
  emit password_->changed();
  if (dialog_) dialog_->close(result ? QVariant(*result) : QVariant());
}

void LoginDialogState::cancel() {
  in_progress_ = false;
  emit changed();
  close(false);
}

void LoginDialogState::onLogin() {
  if (!loginEnabled()) return;
  if (user_name_.isEmpty()) {
    user_name_error_ = w_.translate(QStringLiteral("Username missed"));
    emit changed();
    return;
  }
  if (password_->text.isEmpty()) return setPasswordError(w_.translate(QStringLiteral("Password missed")));
  controller_->currentOperation.set(QLatin1String(OidcAuthController::kPasswordOperation));
  in_progress_ = true;
  emit changed();
  QPointer<LoginDialogState> self(this);
  const QString name = user_name_, password = password_->text;
  auto finish = [self] {
    if (!self) return;
    self->controller_->currentOperation.set(QString());
    self->in_progress_ = false;
    emit self->changed();
  };
  auto failed = [self, finish](const std::exception& e) {
    if (!self) return;
    self->setPasswordError(failure_text(self->w_, e));
    finish();
  };
  UserModel& user = user_model(w_);
  bridge::when_done(
      user.baseRequest(QStringLiteral("account")), this,
      [self, name, password, failed, finish, &user](LoginRequest request) {
        request.username = name;
        request.password = password;
        bridge::when_done(
            user.login(request), self.data(),
            [self, finish](const LoginResponse& reply) {
              handleLoginResponse(
                  self->w_, reply, true,
                  {[self](const QString& e) {
                     if (self) self->setPasswordError(e);
                   },
                   [self] {
                     if (!self) return;
                     self->in_progress_ = false;
                     emit self->changed();
                   },
                   [self](std::optional<bool> r) {
                     if (self) self->close(r);
                   }});
              finish();
            },
            failed);
      },
      failed);
}

void LoginDialogState::fetchProviders() {
  const int fetch = ++fetch_;
  loading_ = true;
  emit providersChanged();
  QPointer<LoginDialogState> self(this);
  auto done = [self, fetch] {
    if (!self || fetch != self->fetch_) return false;
    self->loading_ = false;
    return true;
  };
  bridge::when_done(
      UserModel::queryOidcLoginOptions(w_), this,
      [self, done](const std::vector<ui_models::ConfigOP>& list) {
        if (!done()) return;
        self->providers_.clear();
        for (const auto& entry : list)
          self->providers_.push_back(std::make_unique<OidcProviderState>(
              self->w_, *self->controller_, entry, [self](const QJsonObject& body) {
                if (self) self->onProviderResult(body);
              }));
        self->providers_error_.reset();
        emit self->providersChanged();
      },
      [self, done](const std::exception& e) {
        if (!done()) return;
        JVQ_WARN(kLogTarget, "queryOidcLoginOptions failed: {}", ui_models::apiErrorForLog(e).toStdString());
        self->providers_error_request_ = dynamic_cast<const RequestException*>(&e) != nullptr;
        self->providers_error_ = QString::fromUtf8(e.what()).section(u'\n', 0, 0);
        emit self->providersChanged();
      });
}

void LoginDialogState::onProviderResult(const QJsonObject& auth_body) {
  QPointer<WindowContext> window(&w_);
  QFuture<LoginResponse> reply = user_model(w_).getLoginResponseFromAuthBody(auth_body);
  close(true);
  bridge::when_done(
      reply, &w_,
      [window](const LoginResponse& r) {
        // The core keeps the token of a single sign-on; only a second step is left here.
        if (window) handleLoginResponse(*window, r, false, {});
      },
      [shape = shape_of(auth_body)](const std::exception& e) {
        JVQ_WARN(kLogTarget, "Failed to parse oidc login body: {}: {}", e.what(), shape);
      });
}

QFuture<std::optional<bool>> classicLoginDialog(WindowContext& w) {
  auto& open = open_dialogs();
  if (auto it = open.find(&w); it != open.end()) return wait_for(it->second);
  auto controller = std::make_shared<OidcAuthController>(w);
  auto state = std::make_unique<LoginDialogState>(w, controller);
  LoginDialogState* s = state.get();
  ui_core::DialogRequest request;
  request.view = kLoginView;
  request.content = std::move(state);
  request.onSubmit = [s] { s->onLogin(); };
  request.onCancel = [s] { s->cancel(); };
  request.made = [s](ui_core::Dialog& d) { s->attach(d); };
  QFuture<std::optional<bool>> shown = optional_result(w.dialogs().show(std::move(request)));
  // Right after it shows.
  QPointer<LoginDialogState> guard(s);
  w.hold(w.timers().single_shot(0, [guard] {
    if (guard) guard->fetchProviders();
  }));
  const WindowContext* key = &w;
  QFuture<std::optional<bool>> answer = wait_for(open[key]);
  shown.then(QtFuture::Launch::Sync, [controller, key](QFuture<std::optional<bool>> f) {
    const std::optional<bool> result = f.resultCount() ? f.result() : std::nullopt;
    (void)controller->close();
    auto done = [result, key] {
      auto it = open_dialogs().find(key);
      if (it == open_dialogs().end()) return;
      Waiters waiters = std::move(it->second);
      open_dialogs().erase(it);
      for (auto& p : waiters) {
        p->addResult(result);
        p->finish();
      }
    };
    if (!result) return done();
    UserModel::updateOtherModels().then(QtFuture::Launch::Sync, [done](QFuture<void>) { done(); });
  });
  return answer;
}

// --- the second step ---

VerificationCodeModel::VerificationCodeModel(WindowContext& w, std::optional<ui_models::UserPayload> user,
                                             QString secret, bool email)
    : w_(w),
      user_(std::move(user)),
      secret_(std::move(secret)),
      email_(email),
      code_(email ? ui_core::CodeFieldModel::EmailCode : ui_core::CodeFieldModel::TwoFa,
            [&w](const QString& t) { return w.translate(t); }) {
  title = w.translate(QStringLiteral("Verification code"));
  show_email = email && user_.has_value();
  if (user_) this->email = user_->email;
  code_.ready_callback = [this] { verify(); };
  code_.on_changed = [this] {
    code_.caller_error.reset();
    verify_->set_enabled(code_.ready() && !busy_);
    emit changed();
  };
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true,
                                                         [this] { cancel(); });
  verify_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Verify")), false,
                                                         [this] { verify(); });
  verify_->set_enabled(false);
}

QList<QObject*> VerificationCodeModel::buttons() const { return {cancel_.get(), verify_.get()}; }

void VerificationCodeModel::setError(const QString& text) {
  busy_ = false;
  code_.caller_error = text;
  verify_->set_enabled(code_.ready());
  emit code_.changed();
  emit changed();
}

void VerificationCodeModel::verify() {
  if (busy_ || !code_.ready()) return;
  busy_ = true;
  verify_->set_enabled(false);
  emit changed();
  QPointer<VerificationCodeModel> self(this);
  const QString code = code_.text().trimmed();
  auto failed = [self](const std::exception& e) {
    if (self) self->setError(failure_text(self->w_, e));
  };
  UserModel& user = user_model(w_);
  bridge::when_done(
      user.baseRequest(QStringLiteral("email_code")), this,
      [self, code, failed, &user](LoginRequest request) {
        if (self->user_) request.username = self->user_->name;
        request.verificationCode = code;
        if (!self->email_) request.tfaCode = code;
        request.secret = self->secret_;
        bridge::when_done(
            user.login(request), self.data(),
            [self](const LoginResponse& r) {
              if (r.type == QLatin1String("access_token")) {
                if (!r.access_token || r.access_token->isEmpty()) {
                  self->busy_ = false;
                  emit self->changed();
                  return;
                }
                bridge::when_done(
                    set_local_option(self->w_, ui_core::option_key(ui_core::local_keys::kAccessToken), *r.access_token),
                    self.data(),
                    [self] {
                      if (self->dialog_) self->dialog_->close(true);
                    },
                    [self](const std::exception& e) { self->setError(failure_text(self->w_, e)); });
                return;
              }
              self->setError(QStringLiteral("Failed, bad response from server"));
            },
            failed);
      },
      failed);
}

void VerificationCodeModel::cancel() {
  if (dialog_) dialog_->close();
}

QFuture<std::optional<bool>> verificationCodeDialog(WindowContext& w, std::optional<ui_models::UserPayload> user,
                                                    const QString& secret, bool email) {
  auto model = std::make_unique<VerificationCodeModel>(w, std::move(user), secret, email);
  VerificationCodeModel* m = model.get();
  ui_core::DialogRequest request;
  request.view = kVerificationView;
  request.content = std::move(model);
  request.onSubmit = [m] { m->verify(); };
  request.onCancel = [m] { m->cancel(); };
  request.made = [m](ui_core::Dialog& d) { m->attach(d); };
  return optional_result(w.dialogs().show(std::move(request)));
}

void logOutConfirmDialog(WindowContext& w) {
  QPointer<WindowContext> window(&w);
  ui_home::CommonConfirmDialog(w, w.dialogs(), w.translate(QStringLiteral("logout_tip")), [window] {
    if (window) (void)user_model(*window).logOut();
  });
}

void install_account_dialogs() {
  static const bool installed = [] {
    ui_core::set_classic_login_dialog([](WindowContext& w) { return classicLoginDialog(w); });
    return true;
  }();
  (void)installed;
}

}  // namespace ui_settings
