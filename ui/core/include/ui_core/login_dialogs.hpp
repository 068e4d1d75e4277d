#pragma once
// The dialogs a session shows while it logs in (the connection password, the peer's OS
// account, a two-factor code, the peer's Windows session) and the chain that asks the peer
// for elevated rights. Each one is an entry of the session's dialog manager; what the user
// types reaches the core trimmed, once, and only on submit. Cancelling a dialog that asks
// for login data closes the connection.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {

class WindowContext;

// What a session's dialog keeps of its place: the window, the manager, the dialog once it
// is made, the session, and whether a press ended it already (a second press would send
// twice or close a second tab).
struct SessionDialogLink {
  QPointer<WindowContext> win;
  QPointer<OverlayDialogManager> dialogs;
  QPointer<Dialog> dialog;
  QUuid session;
  bool done = false;
  // True for the first ending press only.
  bool first();
  void close();
  // Closes the dialog; the loading box "Logging in..." follows, whose Cancel closes the
  // connection.
  void close_then_log_in();
  // Closes the dialog, then the connection.
  void close_then_disconnect();
  // Closes the dialog, then opens `next` for the same session and manager.
  void close_then(void (*next)(WindowContext&, const QUuid&, OverlayDialogManager&));
};

// The connection dialog: the peer's OS account, the connection password, or both. In the
// product look a password-only dialog is the product's password alert (the base's icon,
// title and text; its buttons are Cancel and Connect).
class ConnectDialogModel : public MessageBoxModel {
  Q_OBJECT
  Q_PROPERTY(bool hasOsAccount MEMBER has_os CONSTANT)
  Q_PROPERTY(bool hasPassword MEMBER has_password CONSTANT)
  Q_PROPERTY(QString descTip MEMBER desc_tip CONSTANT)
  Q_PROPERTY(QString usernameLabel MEMBER username_label CONSTANT)
  Q_PROPERTY(QString passwordTip MEMBER password_tip CONSTANT)
  Q_PROPERTY(QString rememberLabel MEMBER remember_label CONSTANT)
  Q_PROPERTY(QString placeholder MEMBER placeholder CONSTANT)
  Q_PROPERTY(QString osUsername READ osUsername WRITE setOsUsername NOTIFY changed)
  Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
  Q_PROPERTY(QObject* osPassword READ osPassword CONSTANT)
  Q_PROPERTY(QObject* password READ password CONSTANT)
  Q_PROPERTY(bool remember READ remember WRITE setRemember NOTIFY changed)
 public:
  ConnectDialogModel(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                     bool os_account, bool password, const QString& desc_tip_key);

  const QString& osUsername() const { return os_username_; }
  // A change clears the "Empty Username" error.
  void setOsUsername(const QString& name);
  const QString& usernameError() const { return username_error_; }
  QObject* osPassword() const { return os_password_.get(); }
  QObject* password() const { return password_.get(); }
  PasswordFieldModel* osPasswordField() const { return os_password_.get(); }
  PasswordFieldModel* passwordField() const { return password_.get(); }
  bool remember() const { return remember_; }
  void setRemember(bool remember);

  // OK, Enter and the alert's Connect: the login goes to the core at most once.
  Q_INVOKABLE void submit();
  // Cancel and Escape: closes the dialog, then the connection.
  Q_INVOKABLE void cancel();
  void attach(Dialog& d) { link_.dialog = &d; }

  const bool has_os, has_password;
  QString desc_tip, username_label, password_tip, remember_label, placeholder;

 signals:
  void changed();

 private:
  SessionDialogLink link_;
  QString os_username_, username_error_, empty_username_;
  std::unique_ptr<PasswordFieldModel> os_password_, password_;
  bool remember_ = false;
};

// The two-factor dialog: OK only while the code is six digits; Enter sends whatever the
// code holds.
class TwoFaDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QObject* code READ code CONSTANT)
  Q_PROPERTY(bool trustShown MEMBER trust_shown CONSTANT)
  Q_PROPERTY(QString trustLabel MEMBER trust_label CONSTANT)
  Q_PROPERTY(bool trust READ trust WRITE setTrust NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  TwoFaDialogModel(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs);
  QObject* code() const { return code_.get(); }
  CodeFieldModel& codeField() { return *code_; }
  bool trust() const { return trust_; }
  void setTrust(bool trust);
  bool ready() const { return ready_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }
  DialogButtonModel& okButton() { return *ok_; }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(Dialog& d) { link_.dialog = &d; }

  QString title, trust_label;
  bool trust_shown = false;

 signals:
  void changed();

 private:
  SessionDialogLink link_;
  std::unique_ptr<CodeFieldModel> code_;
  std::unique_ptr<DialogButtonModel> cancel_, ok_;
  bool trust_ = false, ready_ = false;
};

// The choice of the peer's Windows user session: a message box with the sessions to pick
// from and Connect; with no session to pick, Cancel, which closes the connection.
class WindowsSessionsModel : public MessageBoxModel {
  Q_OBJECT
  Q_PROPERTY(QStringList keys MEMBER keys CONSTANT)
  Q_PROPERTY(QStringList names MEMBER names CONSTANT)
  Q_PROPERTY(QString selected READ selected WRITE select NOTIFY changed)
 public:
  const QString& selected() const { return selected_; }
  // Only one of the keys is taken.
  void select(const QString& key);
  QStringList keys, names;

 signals:
  void changed();

 private:
  QString selected_;
};

// The sessions of a "windows_sessions" list: its items with text "sid" and "name", in
// order; anything else in it, or a text that is no JSON list, gives none.
struct WindowsSession {
  QString sid, name;
  bool operator==(const WindowsSession&) const = default;
};
std::vector<WindowsSession> windows_sessions(const QString& json);

// The request for elevated rights: ask the remote user, or send an administrator account.
class RequestElevationModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString method READ method WRITE setMethod NOTIFY changed)
  Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
  Q_PROPERTY(QObject* password READ password CONSTANT)
  Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString askLabel MEMBER ask_label CONSTANT)
  Q_PROPERTY(QString askNote MEMBER ask_note CONSTANT)
  Q_PROPERTY(QString logonLabel MEMBER logon_label CONSTANT)
  Q_PROPERTY(QString logonTip MEMBER logon_tip CONSTANT)
  Q_PROPERTY(QString usernameLabel MEMBER username_label CONSTANT)
  Q_PROPERTY(QString usernameHint MEMBER username_hint CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  RequestElevationModel(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs);
  const QString& method() const { return method_; }
  // "" (ask the remote user) or "logon"; anything else is ignored.
  void setMethod(const QString& method);
  const QString& username() const { return username_; }
  void setUsername(const QString& name);
  QObject* password() const { return password_.get(); }
  PasswordFieldModel& passwordField() { return *password_; }
  // Once shown, an error stays until the dialog closes.
  const QString& usernameError() const { return username_error_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(Dialog& d) { link_.dialog = &d; }

  QString title, ask_label, ask_note, logon_label, logon_tip, username_label, username_hint;

 signals:
  void changed();

 private:
  SessionDialogLink link_;
  QString method_, username_, username_error_;
  std::unique_ptr<PasswordFieldModel> password_;
  std::unique_ptr<DialogButtonModel> cancel_, ok_;
};

// The login dialogs; each takes the session and its dialog manager.
void enterPasswordDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs);
void enterUserLoginDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs);
void enterUserLoginAndPasswordDialog(WindowContext& w, const QUuid& session,
                                     OverlayDialogManager& dialogs);
void enter2FaDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs);
void wrongPasswordDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                         const QString& type, const QString& title, const QString& text);
void showWaitAcceptDialog(WindowContext& w, const QString& type, const QString& title,
                          const QString& text, OverlayDialogManager& dialogs);
void showOnBlockDialog(WindowContext& w, const QUuid& session, const QString& type,
                       const QString& title, const QString& text, OverlayDialogManager& dialogs);
void showWindowsSessionsDialog(WindowContext& w, const QString& title, const QString& text,
                               OverlayDialogManager& dialogs, const QUuid& session,
                               const QString& sessions_json);

// The elevation chain.
void showRequestElevationDialog(WindowContext& w, const QUuid& session,
                                OverlayDialogManager& dialogs);
void showWaitUacDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                       const QString& type);
void showElevationError(WindowContext& w, const QUuid& session, const QString& type,
                        const QString& title, const QString& text, OverlayDialogManager& dialogs);

// A session's message box of a login or elevation type opens its dialog (true); any other
// type is left to msgBox (false).
bool showSessionLoginDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                            const QString& type, const QString& title, const QString& text);

// The account sign-in of the settings and the top bar: what the look's dialog answers
// (true signed in, false cancelled, none handed over or closed otherwise). The product
// look's comes from the shell, the classic one from the settings; before the library of
// the look installed its dialog, nothing opens and the answer is none.
QFuture<std::optional<bool>> loginDialog(WindowContext& w);
using ProductLoginDialog = std::function<QFuture<std::optional<bool>>(WindowContext&)>;
void set_product_login_dialog(ProductLoginDialog dialog);
void set_classic_login_dialog(ProductLoginDialog dialog);

}  // namespace ui_core
