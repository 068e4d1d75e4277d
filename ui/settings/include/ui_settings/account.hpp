#pragma once
// The account in the settings: the classic sign-in dialog (user name and password, then
// one button per single sign-on provider the server offers), the second sign-in step, the
// sign-out question and the Account tab. A provider's sign-in runs in the core; the
// dialog's controller runs its bridge steps one after another and tells the current
// attempt from stale ones, and each provider's state polls the core once a second.
#include <QFuture>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"
#include "ui_models/user_model.hpp"

namespace ui_core {
class WindowContext;
}  // namespace ui_core

namespace ui_settings {

// --- provider buttons ---

struct OidcProviderBranding {
  QString label, iconKey;
  bool operator==(const OidcProviderBranding&) const = default;
};
// "azure" is Microsoft's; GitHub and GitLab keep their capitals; any other name shows with
// its first letter in upper case. The icon key is the lower-case name but for azure.
OidcProviderBranding oidcProviderBranding(const QString& name);
// Our own drawing of an icon key: "auth/auth-<key>.svg" for a known key, else the default.
QString oidc_icon_asset(const QString& icon_key);
// A server's own icon is drawn only when it is at most this large.
inline constexpr qsizetype kMaxProviderIconBytes = 32 * 1024;
inline constexpr int kProviderIconSize = 20;
// Whether a server's SVG may be drawn: small enough, and every reference in it is to
// itself ("#..."), so that drawing it fetches nothing.
bool provider_svg_acceptable(const QString& svg);
// The provider's icon at kProviderIconSize: its own SVG when acceptable and it draws,
// else our drawing of its icon key.
QImage provider_icon(const ui_models::ConfigOP& provider);
// A provider's URL is opened or shown only up to this length.
inline constexpr qsizetype kMaxAuthUrlLength = 8 * 1024;

// The dialog's single sign-on controller. The current operation is empty while nothing
// runs, "corvella" during a password sign-in, else the provider whose sign-in runs.
class OidcAuthController : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPasswordOperation = "corvella";
  explicit OidcAuthController(ui_core::WindowContext& w);

  ui_core::ObservableText currentOperation;
  ui_core::ObservableBool cancelling;

  bool canStart() const { return !closed_ && !cancelling.value(); }
  // True when the core's sign-in started for an attempt still current; fails with a
  // failing bridge call.
  QFuture<bool> start(const QString& name);
  // True when the core's sign-in was cancelled for an attempt still current. The current
  // operation is the caller's to clear.
  QFuture<bool> cancelCurrent(const QString& name);
  // Ends the controller for good; a provider's sign-in still running is cancelled before
  // and after the queued steps. Never fails.
  QFuture<void> close();
  bool closed() const { return closed_; }
  int attempt() const { return counter_; }

 private:
  bool isCurrent(int attempt, const QString& name) const;
  // Runs `step` once the steps before it have ended, whichever way.
  QFuture<bool> append(std::function<QFuture<bool>()> step);
  ui_core::WindowContext& w_;
  QFuture<void> pending_;
  int counter_ = 0;
  bool closed_ = false;
  std::optional<QFuture<void>> closing_;
};

// One provider's button and the status under it.
class OidcProviderState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString name MEMBER name CONSTANT)
  Q_PROPERTY(QString label MEMBER label CONSTANT)
  Q_PROPERTY(QUrl icon MEMBER icon CONSTANT)
  Q_PROPERTY(QColor background MEMBER background CONSTANT)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool statusShown READ statusShown NOTIFY changed)
  Q_PROPERTY(QString stateMessage READ stateMessage NOTIFY changed)
  Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
  Q_PROPERTY(QString url READ url NOTIFY changed)
  Q_PROPERTY(bool urlExpanded READ urlExpanded NOTIFY changed)
  Q_PROPERTY(QString urlHint MEMBER url_hint CONSTANT)
  Q_PROPERTY(QString copyTip MEMBER copy_tip CONSTANT)
 public:
  static constexpr std::int64_t kPollMs = 1000;
  using OnResult = std::function<void(const QJsonObject& auth_body)>;
  OidcProviderState(ui_core::WindowContext& w, OidcAuthController& controller, const ui_models::ConfigOP& entry,
                    OnResult on_result);
  ~OidcProviderState() override;

  bool enabled() const;
  bool statusShown() const;
  // Translated; empty while a failure shows.
  QString stateMessage() const;
  QString failureMessage() const;
  const QString& url() const { return url_; }
  bool urlExpanded() const { return url_expanded_; }
  bool polling() const { return timer_ != nullptr; }
  int attempt() const { return attempt_; }

  Q_INVOKABLE void press();
  // The link of the URL box: unfolds the URL and copies it, for the attempt that showed it.
  Q_INVOKABLE void urlClicked();

  const QString name, label;
  const QUrl icon;
  const QColor background;
  QString url_hint, copy_tip;

 signals:
  void changed();

 private:
  bool stale(int attempt) const;
  void resetState();
  void invalidate();
  void stopTimer();
  void beginQueryState(int attempt);
  void runAuthStatusQuery(int attempt);
  void updateState(int attempt);
  void apply(int attempt, const QString& answer);
  void handleAuthFailure(int attempt, const QString& error, const char* step);
  void launchAuthUrl(const QString& url);

  ui_core::WindowContext& w_;
  QPointer<OidcAuthController> controller_;
  OnResult on_result_;
  std::unique_ptr<ui_core::Timer> timer_;
  bool querying_ = false;
  int attempt_ = 0;
  int url_attempt_ = -1;
  QString state_msg_, failed_msg_, url_;
  bool url_expanded_ = false;
};

// What a sign-in reply leads to; `close` is the sign-in dialog's (none for single sign-on).
struct LoginReplyActions {
  std::function<void(const QString&)> showError;
  std::function<void()> stopProgress;
  std::function<void(std::optional<bool>)> close;
};
// Stores the token (when `store`) and closes with true, opens the second step, or shows
// the reply's fault.
void handleLoginResponse(ui_core::WindowContext& w, const ui_models::LoginResponse& reply, bool store,
                         LoginReplyActions actions);

// One open classic sign-in dialog.
class LoginDialogState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString userName READ userName WRITE setUserName NOTIFY changed)
  Q_PROPERTY(QString userNameError READ userNameError NOTIFY changed)
  Q_PROPERTY(QObject* password READ passwordObject CONSTANT)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(bool loginEnabled READ loginEnabled NOTIFY changed)
  Q_PROPERTY(QList<QObject*> providers READ providers NOTIFY providersChanged)
  Q_PROPERTY(bool providersLoading READ providersLoading NOTIFY providersChanged)
  Q_PROPERTY(QString providersError READ providersError NOTIFY providersChanged)
  Q_PROPERTY(bool providersNetworkError READ providersNetworkError NOTIFY providersChanged)
  Q_PROPERTY(QVariantMap texts MEMBER texts CONSTANT)
 public:
  LoginDialogState(ui_core::WindowContext& w, std::shared_ptr<OidcAuthController> controller);
  ~LoginDialogState() override;

  const QString& userName() const { return user_name_; }
  void setUserName(const QString& name);
  const QString& userNameError() const { return user_name_error_; }
  ui_core::PasswordFieldModel& passwordField() { return *password_; }
  QObject* passwordObject() const { return password_.get(); }
  QString passwordError() const { return password_->error_text; }
  bool inProgress() const { return in_progress_; }
  bool loginEnabled() const;
  QList<QObject*> providers() const;
  const std::vector<std::unique_ptr<OidcProviderState>>& providerStates() const { return providers_; }
  bool providersLoading() const { return loading_; }
  QString providersError() const { return providers_error_.value_or(QString()); }
  bool providersNetworkError() const { return providers_error_ && !providers_error_request_; }
  OidcAuthController& controller() { return *controller_; }

  // The Login button and Enter.
  Q_INVOKABLE void onLogin();
  // The X and Escape: closes with false.
  Q_INVOKABLE void cancel();
  // Fetches the provider list (again).
  Q_INVOKABLE void fetchProviders();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }
  // Closes the dialog with `result` and empties the password.
  void close(std::optional<bool> result);

  QVariantMap texts;

 signals:
  void changed();
  void providersChanged();

 private:
  void setPasswordError(const QString& text);
  void onProviderResult(const QJsonObject& auth_body);
  ui_core::WindowContext& w_;
  std::shared_ptr<OidcAuthController> controller_;
  QString user_name_, user_name_error_, last_password_;
  std::unique_ptr<ui_core::PasswordFieldModel> password_;
  bool in_progress_ = false;
  std::vector<std::unique_ptr<OidcProviderState>> providers_;
  bool loading_ = false;
  std::optional<QString> providers_error_;
  bool providers_error_request_ = false;
  int fetch_ = 0;
  QPointer<ui_core::Dialog> dialog_;
};

// The classic sign-in dialog: true signed in by password (or a provider), false closed
// or closed after the second step, none dismissed otherwise. One at a time in a window:
// a call while one is open gets that one's answer. The address books and groups are
// pulled again once it answered true or false.
QFuture<std::optional<bool>> classicLoginDialog(ui_core::WindowContext& w);

// The second sign-in step: an e-mail code (`email`) or an authenticator code.
class VerificationCodeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString email MEMBER email CONSTANT)
  Q_PROPERTY(bool showEmail MEMBER show_email CONSTANT)
  Q_PROPERTY(QObject* code READ code CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  VerificationCodeModel(ui_core::WindowContext& w, std::optional<ui_models::UserPayload> user,
                        QString secret, bool email);
  QObject* code() { return &code_; }
  ui_core::CodeFieldModel& codeField() { return code_; }
  QString error() const { return code_.errorText(); }
  bool busy() const { return busy_; }
  QList<QObject*> buttons() const;
  Q_INVOKABLE void verify();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }

  QString title, email;
  bool show_email = false;

 signals:
  void changed();

 private:
  void setError(const QString& text);
  ui_core::WindowContext& w_;
  std::optional<ui_models::UserPayload> user_;
  QString secret_;
  bool email_;
  ui_core::CodeFieldModel code_;
  bool busy_ = false;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, verify_;
  QPointer<ui_core::Dialog> dialog_;
};

// True when the code signed the user in; false or none otherwise.
QFuture<std::optional<bool>> verificationCodeDialog(ui_core::WindowContext& w,
                                                    std::optional<ui_models::UserPayload> user,
                                                    const QString& secret, bool email);
// "logout_tip" with Cancel and OK; OK signs out without waiting.
void logOutConfirmDialog(ui_core::WindowContext& w);

// The Account tab: the sign-in or sign-out button and, while signed in, the user's card.
class AccountTabState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
  Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
  Q_PROPERTY(QString handle READ handle NOTIFY changed)
  Q_PROPERTY(QObject* avatar READ avatar NOTIFY changed)
 public:
  explicit AccountTabState(ui_core::WindowContext& w);
  ~AccountTabState() override;
  bool signedIn() const;
  QString buttonLabel() const;
  QString displayName() const;
  QString handle() const;
  // Null while there is nothing to show.
  QObject* avatar() const { return avatar_.get(); }
  Q_INVOKABLE void press();
  QString title;

 signals:
  void changed();

 private:
  void rebuild();
  ui_core::WindowContext& w_;
  QPointer<ui_models::UserModel> user_;
  std::unique_ptr<ui_core::AvatarModel> avatar_;
};

// Installs the classic sign-in dialog behind ui_core::loginDialog (once per process).
void install_account_dialogs();

}  // namespace ui_settings
