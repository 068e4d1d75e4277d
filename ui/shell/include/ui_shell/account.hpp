#pragma once
// Sign-in in the product look: the JSON client of the account API, the sign-in card and
// its dialog, the second sign-in step, the sign-out question, and the hook that turns a
// session's "please sign in" message into the dialog.
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/msgbox.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"
#include "ui_models/user_model.hpp"
#include "ui_settings/account.hpp"

namespace ui_core {
class Dialog;
class OverlayDialogManager;
class WindowContext;
}  // namespace ui_core

namespace ui_shell {

// One account call's outcome: ok only for a 200 whose reply has no non-null "error".
struct VqkApiAnswer {
  bool ok = false;
  QJsonObject reply;
  // The reply's "error" as text, else `fallback`.
  QString error(const QString& fallback) const;
};

// GET `path` (POST of `body` when given) below the API server, with the bearer token when
// `auth`. Never fails: a transport failure or a reply that is not a JSON object reads as
// the error "Network error".
QFuture<VqkApiAnswer> vqkApi(ui_core::WindowContext& w, const QString& path, bool auth = false,
                             std::optional<QJsonObject> body = std::nullopt);
// Whether the server lets users sign up: true only for {"enabled": true}.
QFuture<bool> vqkRegisterEnabled(ui_core::WindowContext& w);

// The "Send code" button beside a code field: sends, then counts 60 s down before it
// may send again.
class VqkCodeButtonModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool sending READ sending NOTIFY changed)
  Q_PROPERTY(int remaining READ remaining NOTIFY changed)
 public:
  static constexpr int kCountdownSeconds = 60;
  // `send` answers none when the code went out, else the error to report.
  using Send = std::function<QFuture<std::optional<QString>>()>;
  VqkCodeButtonModel(ui_core::WindowContext& w, Send send, std::function<void(const QString&)> report);
  QString label() const;
  bool enabled() const { return !sending_ && remaining_ == 0; }
  bool sending() const { return sending_; }
  int remaining() const { return remaining_; }
  Q_INVOKABLE void press();

 signals:
  void changed();

 private:
  ui_core::WindowContext& w_;
  Send send_;
  std::function<void(const QString&)> report_;
  bool sending_ = false;
  int remaining_ = 0;
  std::unique_ptr<ui_core::Timer> tick_;
};

// Register, reset the password or bind an e-mail: e-mail, code and (but for binding) the
// new password twice.
class VqkEmailDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString mode MEMBER mode CONSTANT)
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(bool hasPasswords MEMBER has_passwords CONSTANT)
  Q_PROPERTY(QVariantMap texts MEMBER texts CONSTANT)
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(QString repeat READ repeat WRITE setRepeat NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QObject* codeButton READ codeButton CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  // Given the trimmed e-mail and code and the password as typed: none on success, else
  // the error to show.
  using Submit = std::function<QFuture<std::optional<QString>>(const QString&, const QString&, const QString&)>;
  VqkEmailDialogModel(ui_core::WindowContext& w, QString mode, QString title, QString primary,
                      bool has_passwords, QString initial_email, Submit submit);

  const QString& email() const { return email_; }
  void setEmail(const QString& t) { set(email_, t); }
  const QString& code() const { return code_; }
  void setCode(const QString& t) { set(code_, t); }
  const QString& password() const { return password_; }
  void setPassword(const QString& t) { set(password_, t); }
  const QString& repeat() const { return repeat_; }
  void setRepeat(const QString& t) { set(repeat_, t); }
  const QString& error() const { return error_; }
  bool busy() const { return busy_; }
  QObject* codeButton() { return code_button_.get(); }
  QList<QObject*> buttons() const { return {cancel_.get(), primary_.get()}; }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }
  void showError(const QString& text);

  const QString mode, title;
  const bool has_passwords;
  QVariantMap texts;

 signals:
  void changed();

 private:
  void set(QString& field, const QString& text) {
    if (field == text) return;
    field = text;
    emit changed();
  }
  void setBusy(bool busy);
  ui_core::WindowContext& w_;
  Submit submit_;
  QString email_, code_, password_, repeat_, error_;
  bool busy_ = false;
  std::unique_ptr<VqkCodeButtonModel> code_button_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, primary_;
  QPointer<ui_core::Dialog> dialog_;
};

// The password change of the signed-in account, proven by a code sent to `email`.
class VqkChangePasswordModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QVariantMap texts MEMBER texts CONSTANT)
  Q_PROPERTY(QString hint MEMBER hint CONSTANT)
  Q_PROPERTY(QString oldPassword READ oldPassword WRITE setOldPassword NOTIFY changed)
  Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY changed)
  Q_PROPERTY(QString repeat READ repeat WRITE setRepeat NOTIFY changed)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QObject* codeButton READ codeButton CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  VqkChangePasswordModel(ui_core::WindowContext& w, QString email);
  const QString& oldPassword() const { return old_; }
  void setOldPassword(const QString& t) { set(old_, t); }
  const QString& newPassword() const { return new_; }
  void setNewPassword(const QString& t) { set(new_, t); }
  const QString& repeat() const { return repeat_; }
  void setRepeat(const QString& t) { set(repeat_, t); }
  const QString& code() const { return code_; }
  void setCode(const QString& t) { set(code_, t); }
  const QString& error() const { return error_; }
  bool busy() const { return busy_; }
  QObject* codeButton() { return code_button_.get(); }
  QList<QObject*> buttons() const { return {cancel_.get(), primary_.get()}; }
  // The first rule the fields break, as its message; none when all hold.
  std::optional<QString> validate() const;

  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }

  QString title, hint;
  QVariantMap texts;

 signals:
  void changed();

 private:
  void set(QString& field, const QString& text) {
    if (field == text) return;
    field = text;
    emit changed();
  }
  void fail(const QString& text);
  ui_core::WindowContext& w_;
  QString email_, old_, new_, repeat_, code_, error_;
  bool busy_ = false;
  std::unique_ptr<VqkCodeButtonModel> code_button_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, primary_;
  QPointer<ui_core::Dialog> dialog_;
};

// A titled text with Cancel and one action (the bind-first notice).
class VqkNoticeDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString text MEMBER text CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  VqkNoticeDialogModel(ui_core::WindowContext& w, QString title, QString text, QString action_label,
                       std::function<void()> action);
  QList<QObject*> buttons() const { return {cancel_.get(), action_.get()}; }
  void attach(ui_core::Dialog& d) { dialog_ = &d; }
  Q_INVOKABLE void cancel();
  const QString title, text;

 private:
  std::function<void()> action_fn_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, action_;
  QPointer<ui_core::Dialog> dialog_;
};

// The reopen action of the sign-in card, given the account name to fill in.
using VqkReopen = std::function<void(const QString& username)>;
void vqkRegisterDialog(ui_core::WindowContext& w, VqkReopen reopen);
void vqkForgotPasswordDialog(ui_core::WindowContext& w, const QString& account, VqkReopen reopen);
void vqkBindEmailDialog(ui_core::WindowContext& w, std::function<void()> onBound = {});
// Asks the profile first: with a bound e-mail the change dialog, else the bind-first notice.
void vqkChangePasswordDialog(ui_core::WindowContext& w);

// The sign-in card: the dialog's whole content.
class VqkLoginCardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString user READ user WRITE setUser NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
  Q_PROPERTY(bool registerEnabled READ registerEnabled NOTIFY changed)
  Q_PROPERTY(bool passwordFirst READ passwordFirst CONSTANT)
  Q_PROPERTY(QVariantMap texts MEMBER texts CONSTANT)
 public:
  // `close`: true signed in, false cancelled or left for another dialog, none handed over
  // to the second step.
  VqkLoginCardModel(ui_core::WindowContext& w, std::function<void(std::optional<bool>)> close,
                    std::optional<QString> username);

  const QString& user() const { return user_; }
  void setUser(const QString& text);
  const QString& password() const { return password_; }
  void setPassword(const QString& text);
  const QString& error() const { return error_; }
  bool busy() const { return busy_; }
  bool passwordVisible() const { return password_visible_; }
  bool registerEnabled() const { return register_enabled_; }
  // The account field is filled: the password field takes the first focus.
  bool passwordFirst() const { return !user_.isEmpty(); }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void togglePassword();
  Q_INVOKABLE void forgotPassword();
  Q_INVOKABLE void signUp();
  Q_INVOKABLE void cancel();

  QVariantMap texts;

 signals:
  void changed();

 private:
  void fail(const QString& text);
  void finish(std::optional<bool> result);
  ui_core::WindowContext& w_;
  std::function<void(std::optional<bool>)> close_;
  QString user_, password_, error_;
  bool busy_ = false, password_visible_ = false, register_enabled_ = false, closed_ = false;
};

// The product sign-in dialog, on `dialogs` (the window's own when null), pre-filled with
// `username`. True once signed in, after the other models pulled again.
QFuture<std::optional<bool>> vqkLoginDialog(ui_core::WindowContext& w,
                                            ui_core::OverlayDialogManager* dialogs = nullptr,
                                            std::optional<QString> username = std::nullopt);

// True when `text` asks the user of a session to sign in: exactly "Please login first" or
// "Please log back in", trimmed, in any case (a peer's other texts never sign out).
bool vqkIsLoginRequired(const QString& text);
// Takes over such a message: signs out first for "log back in", then shows the dialog on
// the session window's manager; signed in: the session reconnects, else its tab closes.
bool vqkHandleLoginRequired(ui_core::WindowContext& w, const QUuid& session, const QString& text,
                            ui_core::OverlayDialogManager& dialogs);

// The second sign-in step and the sign-out question are the settings' (both looks).
using ui_settings::logOutConfirmDialog;
using ui_settings::VerificationCodeModel;
using ui_settings::verificationCodeDialog;

// Every window made from now on takes the product sign-in hook of its message boxes, and
// asks before account requests go to a plain-http server elsewhere.
void install_account_hooks();

}  // namespace ui_shell
