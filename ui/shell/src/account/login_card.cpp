#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>

#include <memory>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_home/two_factor.hpp"
#include "ui_models/api_client.hpp"
#include "ui_shell/account.hpp"

namespace ui_shell {

namespace {

using ui_abi::Op;
using ui_core::WindowContext;
using ui_models::LoginRequest;
using ui_models::LoginResponse;
using ui_models::RequestException;
using ui_models::UserModel;

const QUrl kLoginCardView(QStringLiteral("qrc:/qt/qml/Quillon/Shell/VqkLoginCardView.qml"));
const QUrl kConfirmView(QStringLiteral("qrc:/qt/qml/Quillon/Home/CommonConfirmView.qml"));

UserModel& user_model(WindowContext& w) { return w.globalFFI()->model<UserModel>(w); }

void set_local_option(WindowContext& w, const QString& key, const QString& value) {
  if (auto* impl = w.ffi().impl())
    bridge::call_guarded(Op::mainSetLocalOption, [&] { return impl->mainSetLocalOption(key, value); });
}

std::optional<bool> as_result(const QVariant& v) {
  if (!v.isValid()) return std::nullopt;
  return v.toBool();
}

// A dialog's future as an optional result: none when it closed without one or failed to
// show (its future then holds no result at all).
QFuture<std::optional<bool>> optional_result(QFuture<QVariant> shown) {
  return shown.then(QtFuture::Launch::Sync, [](QFuture<QVariant> f) -> std::optional<bool> {
    try {
      if (f.resultCount() > 0) return as_result(f.result());
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "dialog not shown: {}", e.what());
    }
    return std::nullopt;
  });
}

// What a failed account request shows: the server's error translated, else that the
// server was not reached.
QString failure_text(WindowContext& w, const std::exception& e) {
  if (auto* r = dynamic_cast<const RequestException*>(&e)) return w.translate(r->error);
  JVQ_DEBUG(kLogTarget, "vqk login: {}", ui_models::apiErrorForLog(e).toStdString());
  return w.lt(QStringLiteral("无法连接服务器"), QStringLiteral("Cannot reach the server"));
}

}  // namespace

VqkLoginCardModel::VqkLoginCardModel(WindowContext& w, std::function<void(std::optional<bool>)> close,
                                     std::optional<QString> username)
    : w_(w), close_(std::move(close)) {
  if (username) {
    user_ = *username;
  } else if (auto info = UserModel::getLocalUserInfo(w)) {
    user_ = info->value(QLatin1String("name")).toString();
  }
  auto lt = [&w](const char* zh, const char* en) {
    return w.lt(QString::fromUtf8(zh), QString::fromUtf8(en));
  };
  texts = {{"title", lt("登录 Quillon", "Sign in to Quillon")},
           {"subtitle", lt("使用邮箱或账号登录", "Sign in with your email or account")},
           {"account", lt("邮箱 / 账号", "Email / account")},
           {"password", lt("密码", "Password")},
           {"signIn", lt("登录", "Sign In")},
           {"forgot", lt("忘记密码", "Forgot password")},
           {"signUp", lt("注册账号", "Sign up")},
           {"cancel", lt("取消", "Cancel")}};
  QPointer<VqkLoginCardModel> self(this);
  bridge::when_done(
      vqkRegisterEnabled(w), this,
      [self](bool enabled) {
        if (!self || self->closed_) return;
        self->register_enabled_ = enabled;
        emit self->changed();
      },
      [](const std::exception&) {});
}

void VqkLoginCardModel::setUser(const QString& text) {
  if (text == user_) return;
  user_ = text;
  error_.clear();
  emit changed();
}

void VqkLoginCardModel::setPassword(const QString& text) {
  if (text == password_) return;
  password_ = text;
  error_.clear();
  emit changed();
}

void VqkLoginCardModel::togglePassword() {
  password_visible_ = !password_visible_;
  emit changed();
}

void VqkLoginCardModel::fail(const QString& text) {
  if (closed_) return;
  busy_ = false;
  error_ = text;
  emit changed();
}

void VqkLoginCardModel::finish(std::optional<bool> result) {
  if (std::exchange(closed_, true)) return;
  if (close_) close_(result);
}

void VqkLoginCardModel::submit() {
  if (busy_ || closed_) return;
  const QString account = user_.trimmed();
  if (account.isEmpty())
    return fail(w_.lt(QStringLiteral("请输入账号"), QStringLiteral("Enter your account")));
  if (password_.isEmpty())
    return fail(w_.lt(QStringLiteral("请输入密码"), QStringLiteral("Enter your password")));
  busy_ = true;
  error_.clear();
  emit changed();
  QPointer<VqkLoginCardModel> self(this);
  const QString password = password_;
  auto failed = [self](const std::exception& e) {
    if (self) self->fail(failure_text(self->w_, e));
  };
  UserModel& user = user_model(w_);
  bridge::when_done(
      user.baseRequest(QStringLiteral("account")), this,
      [self, account, password, failed, &user](LoginRequest request) {
        request.username = account;
        request.password = password;
        bridge::when_done(
            user.login(request), self.data(),
            [self](const LoginResponse& r) {
              WindowContext& w = self->w_;
              if (r.type == QLatin1String("access_token") && r.access_token && !r.access_token->isEmpty()) {
                set_local_option(w, ui_core::option_key(ui_core::local_keys::kAccessToken), *r.access_token);
                const QJsonObject info = r.user ? r.user->toJson() : QJsonObject();
                set_local_option(w, ui_core::option_key(ui_core::local_keys::kUserInfo),
                                 QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
                return self->finish(true);
              }
              if (r.type == QLatin1String("email_check")) {
                const bool email = r.tfa_type != QLatin1String("tfa_check");
                QPointer<WindowContext> window(&w);
                const auto user = r.user;
                const QString secret = r.secret.value_or(QString());
                self->finish(std::nullopt);
                if (window) (void)verificationCodeDialog(*window, user, secret, email);
                return;
              }
              self->fail(w.lt(QStringLiteral("服务器返回异常"), QStringLiteral("Unexpected server response")));
            },
            failed);
      },
      failed);
}

void VqkLoginCardModel::forgotPassword() {
  if (busy_) return;
  QPointer<WindowContext> window(&w_);
  const QString account = user_.trimmed();
  finish(false);
  if (window) vqkForgotPasswordDialog(*window, account, [window](const QString& name) {
    if (window) (void)vqkLoginDialog(*window, nullptr, name);
  });
}

void VqkLoginCardModel::signUp() {
  if (busy_ || !register_enabled_) return;
  QPointer<WindowContext> window(&w_);
  finish(false);
  if (window) vqkRegisterDialog(*window, [window](const QString& name) {
    if (window) (void)vqkLoginDialog(*window, nullptr, name);
  });
}

void VqkLoginCardModel::cancel() { finish(false); }

QFuture<std::optional<bool>> vqkLoginDialog(WindowContext& w, ui_core::OverlayDialogManager* dialogs,
                                            std::optional<QString> username) {
  ui_core::OverlayDialogManager& manager = dialogs ? *dialogs : w.dialogs();
  auto dialog = std::make_shared<QPointer<ui_core::Dialog>>();
  auto model = std::make_unique<VqkLoginCardModel>(
      w,
      [dialog](std::optional<bool> result) {
        if (*dialog) (*dialog)->close(result ? QVariant(*result) : QVariant());
      },
      std::move(username));
  VqkLoginCardModel* m = model.get();
  ui_core::DialogRequest request;
  request.view = kLoginCardView;
  request.content = std::move(model);
  request.onCancel = [m] { m->cancel(); };
  request.made = [dialog](ui_core::Dialog& d) { *dialog = &d; };
  auto promise = std::make_shared<QPromise<std::optional<bool>>>();
  promise->start();
  bridge::when_done(
      optional_result(manager.show(std::move(request))), &w,
      [promise](std::optional<bool> result) {
        auto done = [promise, result] {
          promise->addResult(result);
          promise->finish();
        };
        if (result != true) return done();
        UserModel::updateOtherModels().then([done](QFuture<void>) { done(); });
      },
      [promise](const std::exception&) {
        promise->addResult(std::nullopt);
        promise->finish();
      });
  return promise->future();
}

bool vqkIsLoginRequired(const QString& text) {
  const QString t = text.trimmed();
  return t.compare(u"please login first", Qt::CaseInsensitive) == 0 ||
         t.compare(u"please log back in", Qt::CaseInsensitive) == 0;
}

bool vqkHandleLoginRequired(WindowContext& w, const QUuid& session, const QString& text,
                            ui_core::OverlayDialogManager& dialogs) {
  if (!vqkIsLoginRequired(text)) return false;
  QPointer<WindowContext> window(&w);
  QPointer<ui_core::OverlayDialogManager> manager(&dialogs);
  auto show = [window, manager, session] {
    if (!window || !manager) return;
    bridge::when_done(
        vqkLoginDialog(*window, manager.data()), window.data(),
        [window, session](std::optional<bool> result) {
          if (result == true) {
            if (auto* impl = window->ffi().impl())
              bridge::call_guarded(Op::sessionReconnect, [&] { return impl->sessionReconnect(session, false); });
            return;
          }
          ui_core::closeConnection(*window);
        },
        [](const std::exception&) {});
  };
  if (text.contains(QLatin1String("log back in"), Qt::CaseInsensitive)) {
    bridge::when_done(user_model(w).reset(false), &w, show, [show](const std::exception&) { show(); });
  } else {
    show();
  }
  return true;
}

namespace {

// The question before the first request to a plain-http server elsewhere.
QFuture<bool> ask_plain_http(WindowContext& w, const QString& host) {
  auto agreed = std::make_shared<bool>(false);
  auto model = std::make_unique<ui_home::CommonConfirmModel>(
      w,
      w.lt(QStringLiteral("账号服务器 %1 的连接未加密（http），密码和登录信息可能被他人看到。仍要连接吗？").arg(host),
           QStringLiteral("The connection to the account server %1 is not encrypted (http): others could "
                          "read your password and sign-in. Connect anyway?")
               .arg(host)),
      [agreed] { *agreed = true; });
  ui_home::CommonConfirmModel* m = model.get();
  ui_core::DialogRequest request;
  request.view = kConfirmView;
  request.content = std::move(model);
  request.onSubmit = [m] { m->submit(); };
  request.onCancel = [m] { m->cancel(); };
  request.made = [m](ui_core::Dialog& d) { m->attach(d); };
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  // The model agrees right after it asked its dialog to close: look a turn later.
  auto answer = [promise, agreed] {
    QMetaObject::invokeMethod(
        qApp,
        [promise, agreed] {
          promise->addResult(*agreed);
          promise->finish();
        },
        Qt::QueuedConnection);
  };
  optional_result(w.dialogs().show(std::move(request))).then(QtFuture::Launch::Sync,
                                                             [answer](QFuture<std::optional<bool>>) { answer(); });
  return promise->future();
}

}  // namespace

void install_account_hooks() {
  WindowContext::set_login_required(
      [](WindowContext& w, const QUuid& session, const QString& text, ui_core::OverlayDialogManager& d) {
        return vqkHandleLoginRequired(w, session, text, d);
      });
  ui_models::ApiGate::set_default_question(ask_plain_http);
  ui_core::set_product_login_dialog([](WindowContext& w) { return vqkLoginDialog(w); });
}

}  // namespace ui_shell
