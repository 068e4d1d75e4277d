#include <QCoreApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QPromise>

#include <memory>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/api_client.hpp"
#include "ui_shell/account.hpp"

namespace ui_shell {

namespace {

using ui_abi::Op;
using ui_core::ToastKind;
using ui_core::WindowContext;

const QUrl kEmailView(QStringLiteral("qrc:/qt/qml/Quillon/Shell/VqkEmailDialogView.qml"));
const QUrl kChangeView(QStringLiteral("qrc:/qt/qml/Quillon/Shell/VqkChangePasswordView.qml"));
const QUrl kNoticeView(QStringLiteral("qrc:/qt/qml/Quillon/Shell/VqkNoticeDialogView.qml"));
constexpr int kCodeLength = 6;
constexpr int kMinPassword = 6, kMaxPassword = 32;

QString lt(WindowContext& w, const char* zh, const char* en) {
  return w.lt(QString::fromUtf8(zh), QString::fromUtf8(en));
}

template <class T>
QFuture<T> ready(T value) {
  return QtFuture::makeReadyFuture(std::move(value));
}

// Runs `f` right after the current step (a dialog closes first).
void schedule(std::function<void()> f) {
  QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

// An account call answered as none on success, else the reply's error or `fallback`.
QFuture<std::optional<QString>> call(WindowContext& w, const QString& path, bool auth, QJsonObject body,
                                     QString fallback,
                                     std::function<std::optional<QString>(const VqkApiAnswer&)> on_ok = {}) {
  return vqkApi(w, path, auth, std::move(body))
      .then(QtFuture::Launch::Sync, [fallback, on_ok](const VqkApiAnswer& a) -> std::optional<QString> {
        if (!a.ok) return a.error(fallback);
        return on_ok ? on_ok(a) : std::nullopt;
      });
}

// Shows a content model whose view takes the product frame; Escape closes it.
template <class Model>
void show(WindowContext& w, std::unique_ptr<Model> model, const QUrl& view) {
  Model* m = model.get();
  ui_core::DialogRequest request;
  request.view = view;
  request.content = std::move(model);
  request.onCancel = [m] { m->cancel(); };
  request.made = [m](ui_core::Dialog& d) { m->attach(d); };
  (void)w.dialogs().show(std::move(request));
}

// The reply's "username" as text, else the e-mail.
QString name_of(const VqkApiAnswer& a, const QString& email) {
  const QJsonValue v = a.reply.value(QLatin1String("username"));
  if (v.isString() && !v.toString().isEmpty()) return v.toString();
  if (v.isDouble()) return v.toVariant().toString();
  return email;
}

}  // namespace

VqkCodeButtonModel::VqkCodeButtonModel(WindowContext& w, Send send, std::function<void(const QString&)> report)
    : w_(w), send_(std::move(send)), report_(std::move(report)) {}

QString VqkCodeButtonModel::label() const {
  if (remaining_ == 0) return w_.lt(QStringLiteral("发送验证码"), QStringLiteral("Send code"));
  return w_.lt(QStringLiteral("%1 秒后重发").arg(remaining_), QStringLiteral("Resend in %1 s").arg(remaining_));
}

void VqkCodeButtonModel::press() {
  if (!enabled()) return;
  sending_ = true;
  emit changed();
  QPointer<VqkCodeButtonModel> self(this);
  bridge::when_done(
      send_(), this,
      [self](const std::optional<QString>& error) {
        self->sending_ = false;
        emit self->changed();
        if (error) {
          if (self->report_) self->report_(*error);
          return;
        }
        self->w_.toasts().show(
            self->w_.lt(QStringLiteral("验证码已发送，请查收邮件"), QStringLiteral("Code sent, check your email")),
            ToastKind::Success);
        self->remaining_ = kCountdownSeconds;
        emit self->changed();
        QPointer<VqkCodeButtonModel> guard(self);
        self->tick_ = self->w_.timers().periodic(1000, [guard] {
          if (!guard) return;
          if (--guard->remaining_ <= 0) {
            guard->remaining_ = 0;
            guard->tick_->cancel();
          }
          emit guard->changed();
        });
      },
      [self](const std::exception&) {
        self->sending_ = false;
        emit self->changed();
      });
}

VqkEmailDialogModel::VqkEmailDialogModel(WindowContext& w, QString mode_, QString title_, QString primary,
                                         bool passwords, QString initial_email, Submit submit_action)
    : mode(std::move(mode_)),
      title(std::move(title_)),
      has_passwords(passwords),
      w_(w),
      submit_(std::move(submit_action)),
      email_(std::move(initial_email)) {
  texts = {{"email", lt(w, "邮箱", "Email")},
           {"code", lt(w, "验证码", "Code")},
           {"password", lt(w, "密码（6~32 位）", "Password (6-32)")},
           {"repeat", lt(w, "再次输入密码", "Repeat password")}};
  QPointer<VqkEmailDialogModel> self(this);
  code_button_ = std::make_unique<VqkCodeButtonModel>(
      w,
      [self]() -> QFuture<std::optional<QString>> {
        if (!self) return ready<std::optional<QString>>(std::nullopt);
        WindowContext& w = self->w_;
        const QString email = self->email_.trimmed();
        if (!email.contains(u'@')) return ready<std::optional<QString>>(lt(w, "请输入正确的邮箱", "Invalid email"));
        const bool bind = self->mode == QLatin1String("bind");
        return call(w, bind ? QStringLiteral("/api/vqk/email/send-code-auth") : QStringLiteral("/api/vqk/email/send-code"),
                    bind, QJsonObject{{"email", email}, {"purpose", self->mode}}, lt(w, "发送失败", "Failed"));
      },
      [self](const QString& error) {
        if (self) self->showError(error);
      });
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true,
                                                         [this] { cancel(); });
  primary_ = std::make_unique<ui_core::DialogButtonModel>(std::move(primary), false, [this] { submit(); });
}

void VqkEmailDialogModel::showError(const QString& text) {
  error_ = text;
  emit changed();
}

void VqkEmailDialogModel::setBusy(bool busy) {
  busy_ = busy;
  primary_->set_enabled(!busy);
  emit changed();
}

void VqkEmailDialogModel::submit() {
  if (busy_) return;
  // Every rule is checked; the last one broken speaks.
  std::optional<QString> broken;
  if (code_.trimmed().size() != kCodeLength) broken = lt(w_, "请输入 6 位验证码", "Enter the 6-digit code");
  if (has_passwords && (password_.size() < kMinPassword || password_.size() > kMaxPassword))
    broken = lt(w_, "密码长度需为 6~32 位", "Password must be 6-32 characters");
  if (has_passwords && password_ != repeat_) broken = lt(w_, "两次输入的密码不一致", "Passwords do not match");
  if (broken) return showError(*broken);
  error_.clear();
  setBusy(true);
  QPointer<VqkEmailDialogModel> self(this);
  bridge::when_done(
      submit_(email_.trimmed(), code_.trimmed(), has_passwords ? password_ : QString()), this,
      [self](const std::optional<QString>& error) {
        if (!error) {
          if (self->dialog_) self->dialog_->close();
          return;
        }
        self->setBusy(false);
        self->showError(*error);
      },
      [self](const std::exception&) { self->setBusy(false); });
}

void VqkEmailDialogModel::cancel() {
  if (dialog_) dialog_->close();
}

namespace {

// Registration and reset: on ok a success toast, then the card reopens with the name the
// server returned (the e-mail when it returned none).
VqkEmailDialogModel::Submit reopening_submit(WindowContext& w, QString path, QString password_member,
                                             QString fallback, QString done, VqkReopen reopen) {
  QPointer<WindowContext> window(&w);
  return [=](const QString& email, const QString& code, const QString& password) {
    return call(*window, path, false, QJsonObject{{"email", email}, {"code", code}, {password_member, password}},
                fallback, [window, done, reopen, email](const VqkApiAnswer& a) -> std::optional<QString> {
                  if (!window) return std::nullopt;
                  window->toasts().show(done, ToastKind::Success);
                  const QString name = name_of(a, email);
                  if (reopen) schedule([reopen, name] { reopen(name); });
                  return std::nullopt;
                });
  };
}

}  // namespace

void vqkRegisterDialog(WindowContext& w, VqkReopen reopen) {
  show(w,
       std::make_unique<VqkEmailDialogModel>(
           w, QStringLiteral("register"), lt(w, "注册 Quillon 账号", "Create a Quillon account"), lt(w, "注册", "Sign up"),
           true, QString(),
           reopening_submit(w, QStringLiteral("/api/vqk/register"), QStringLiteral("password"), lt(w, "注册失败", "Failed"),
                            lt(w, "注册成功，请登录", "Account created, please sign in"), std::move(reopen))),
       kEmailView);
}

void vqkForgotPasswordDialog(WindowContext& w, const QString& account, VqkReopen reopen) {
  show(w,
       std::make_unique<VqkEmailDialogModel>(
           w, QStringLiteral("reset"), lt(w, "找回密码", "Reset password"), lt(w, "重设密码", "Reset"), true,
           account.contains(u'@') ? account : QString(),
           reopening_submit(w, QStringLiteral("/api/vqk/reset-password"), QStringLiteral("new_password"),
                            lt(w, "重设失败", "Failed"), lt(w, "密码已重设，请用新密码登录", "Password reset, please sign in"),
                            std::move(reopen))),
       kEmailView);
}

void vqkBindEmailDialog(WindowContext& w, std::function<void()> onBound) {
  QPointer<WindowContext> window(&w);
  auto submit = [window, onBound](const QString& email, const QString& code, const QString&) {
    WindowContext& w = *window;
    return call(w, QStringLiteral("/api/vqk/email/bind"), true, QJsonObject{{"email", email}, {"code", code}},
                lt(w, "绑定失败", "Failed"), [window, onBound](const VqkApiAnswer&) -> std::optional<QString> {
                  if (!window) return std::nullopt;
                  window->toasts().show(lt(*window, "邮箱已绑定", "Email bound"), ToastKind::Success);
                  if (onBound) schedule(onBound);
                  return std::nullopt;
                });
  };
  show(w,
       std::make_unique<VqkEmailDialogModel>(w, QStringLiteral("bind"), lt(w, "绑定邮箱", "Bind email"),
                                             lt(w, "绑定", "Bind"), false, QString(), submit),
       kEmailView);
}

VqkChangePasswordModel::VqkChangePasswordModel(WindowContext& w, QString email) : w_(w), email_(std::move(email)) {
  title = lt(w, "修改登录密码", "Change password");
  texts = {{"old", lt(w, "原密码", "Current password")},
           {"new", lt(w, "新密码（6~32 位）", "New password (6-32)")},
           {"repeat", lt(w, "再次输入新密码", "Repeat new password")},
           {"code", lt(w, "邮箱验证码", "Email code")}};
  hint = w.lt(QStringLiteral("验证码发送到 %1。修改后其他已登录的设备会在 1 分钟内退出登录；两步验证不受影响。").arg(email_),
              QStringLiteral("Code goes to %1.").arg(email_));
  QPointer<VqkChangePasswordModel> self(this);
  code_button_ = std::make_unique<VqkCodeButtonModel>(
      w,
      [self]() -> QFuture<std::optional<QString>> {
        if (!self) return ready<std::optional<QString>>(std::nullopt);
        return call(self->w_, QStringLiteral("/api/vqk/email/send-code-auth"), true,
                    QJsonObject{{"purpose", "change"}}, lt(self->w_, "发送失败", "Failed"));
      },
      [self](const QString& error) {
        if (self) self->fail(error);
      });
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true,
                                                         [this] { cancel(); });
  primary_ = std::make_unique<ui_core::DialogButtonModel>(lt(w, "确认修改", "Change"), false, [this] { submit(); });
}

std::optional<QString> VqkChangePasswordModel::validate() const {
  if (old_.isEmpty()) return lt(w_, "请输入原密码", "Enter current password");
  if (new_.size() < kMinPassword || new_.size() > kMaxPassword)
    return lt(w_, "新密码长度需为 6~32 位", "New password must be 6-32 characters");
  if (repeat_ != new_) return lt(w_, "两次输入的新密码不一致", "Passwords do not match");
  if (new_ == old_) return lt(w_, "新密码不能与原密码相同", "New password must differ");
  if (code_.trimmed().size() != kCodeLength) return lt(w_, "请输入 6 位邮箱验证码", "Enter the 6-digit email code");
  return std::nullopt;
}

void VqkChangePasswordModel::fail(const QString& text) {
  busy_ = false;
  primary_->set_enabled(true);
  error_ = text;
  emit changed();
}

void VqkChangePasswordModel::submit() {
  if (busy_) return;
  if (auto broken = validate()) return fail(*broken);
  busy_ = true;
  error_.clear();
  primary_->set_enabled(false);
  emit changed();
  QPointer<VqkChangePasswordModel> self(this);
  bridge::when_done(
      vqkApi(w_, QStringLiteral("/api/vqk/change-password"), true,
             QJsonObject{{"old_password", old_}, {"new_password", new_}, {"email_code", code_.trimmed()}}),
      this,
      [self](const VqkApiAnswer& a) {
        WindowContext& w = self->w_;
        const QJsonValue token = a.reply.value(QLatin1String("access_token"));
        if (!a.ok || !token.isString()) return self->fail(a.error(lt(w, "修改失败", "Failed")));
        if (auto* impl = w.ffi().impl())
          bridge::call_guarded(Op::mainSetLocalOption,
                               [&] { return impl->mainSetLocalOption(ui_core::option_key(ui_core::local_keys::kAccessToken), token.toString()); });
        if (self->dialog_) self->dialog_->close();
        w.toasts().show(lt(w, "密码已修改，其他设备已退出登录", "Password changed, other devices signed out"),
                        ToastKind::Success);
      },
      [](const std::exception&) {});
}

void VqkChangePasswordModel::cancel() {
  if (dialog_) dialog_->close();
}

VqkNoticeDialogModel::VqkNoticeDialogModel(WindowContext& w, QString title_, QString text_, QString action_label,
                                           std::function<void()> action)
    : title(std::move(title_)), text(std::move(text_)), action_fn_(std::move(action)) {
  cancel_ = std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true,
                                                         [this] { cancel(); });
  action_ = std::make_unique<ui_core::DialogButtonModel>(std::move(action_label), false, [this] {
    auto act = std::exchange(action_fn_, nullptr);
    cancel();
    if (act) act();
  });
}

void VqkNoticeDialogModel::cancel() {
  if (dialog_) dialog_->close();
}

void vqkChangePasswordDialog(WindowContext& w) {
  QPointer<WindowContext> window(&w);
  bridge::when_done(
      vqkApi(w, QStringLiteral("/api/vqk/profile"), true), &w,
      [window](const VqkApiAnswer& a) {
        WindowContext& w = *window;
        if (!a.ok) return w.toasts().show(a.error(lt(w, "获取账号信息失败", "Failed")), ToastKind::Error);
        const QJsonValue email = a.reply.value(QLatin1String("email"));
        const QString text = email.isString() ? email.toString() : email.isDouble() ? email.toVariant().toString() : QString();
        if (!text.isEmpty()) return show(w, std::make_unique<VqkChangePasswordModel>(w, text), kChangeView);
        show(w,
             std::make_unique<VqkNoticeDialogModel>(
                 w, lt(w, "请先绑定邮箱", "Bind an email first"),
                 lt(w, "修改密码需要邮箱验证码。绑定邮箱后也能用它找回密码。", "Changing the password needs an email code."),
                 lt(w, "去绑定", "Bind email"),
                 [window] {
                   if (window) vqkBindEmailDialog(*window, [window] {
                     if (window) vqkChangePasswordDialog(*window);
                   });
                 }),
             kNoticeView);
      },
      [](const std::exception&) {});
}

QString VqkApiAnswer::error(const QString& fallback) const {
  const QJsonValue e = reply.value(QLatin1String("error"));
  if (e.isString()) return e.toString();
  if (e.isDouble() || e.isBool()) return e.toVariant().toString();
  return fallback;
}

QFuture<VqkApiAnswer> vqkApi(WindowContext& w, const QString& path, bool auth, std::optional<QJsonObject> body) {
  ui_models::HttpHeaders headers;
  if (auth) headers = w.getHttpHeaders();
  headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  const auto method = body ? ui_models::HttpMethod::post : ui_models::HttpMethod::get;
  std::optional<QString> text;
  if (body) text = QString::fromUtf8(QJsonDocument(*body).toJson(QJsonDocument::Compact));
  const QString network = lt(w, "网络错误，请稍后再试", "Network error");
  auto promise = std::make_shared<QPromise<VqkApiAnswer>>();
  promise->start();
  auto answer = [promise](VqkApiAnswer a) {
    promise->addResult(std::move(a));
    promise->finish();
  };
  auto failed = [answer, network] { answer({false, QJsonObject{{"error", network}}}); };
  bridge::when_done(
      ui_models::apiRequest(w, path, method, headers, text), &w,
      [answer, failed, path](const ui_models::HttpResponse& r) {
        QJsonObject reply;
        if (!r.body.isEmpty()) {
          QJsonParseError error;
          const QJsonDocument doc = QJsonDocument::fromJson(r.body.toUtf8(), &error);
          if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            JVQ_DEBUG(kLogTarget, "vqk api {}: status {}, the reply is not a JSON object", path.toStdString(),
                      r.statusCode);
            return failed();
          }
          reply = doc.object();
        }
        const QJsonValue error = reply.value(QLatin1String("error"));
        answer({r.statusCode == 200 && (error.isUndefined() || error.isNull()), reply});
      },
      [failed, path](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "vqk api {}: {}", path.toStdString(), ui_models::apiErrorForLog(e).toStdString());
        failed();
      });
  return promise->future();
}

QFuture<bool> vqkRegisterEnabled(WindowContext& w) {
  return vqkApi(w, QStringLiteral("/api/vqk/register-enabled"))
      .then(QtFuture::Launch::Sync, [](const VqkApiAnswer& a) {
        return a.ok && a.reply.value(QLatin1String("enabled")) == QJsonValue(true);
      });
}

}  // namespace ui_shell
