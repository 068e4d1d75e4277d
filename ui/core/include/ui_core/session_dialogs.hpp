#pragma once
// Dialogs a session's toolbar opens on the session's dialog manager: the peer's OS
// password (kept by the core, typed on the peer at login), restarting the peer, and
// switching sides.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {

class WindowContext;

// The OS password dialog: the password, and whether the peer logs in by itself.
class OsPasswordModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QObject* password READ password CONSTANT)
  Q_PROPERTY(QString autoLoginLabel MEMBER auto_login_label CONSTANT)
  Q_PROPERTY(bool autoLogin READ autoLogin WRITE setAutoLogin NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  OsPasswordModel(WindowContext& w, const QUuid& session, bool login, const QString& password,
                  bool auto_login, std::function<void()> done);
  QObject* password() const { return password_.get(); }
  PasswordFieldModel& passwordField() { return *password_; }
  bool autoLogin() const { return auto_login_; }
  void setAutoLogin(bool on);
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }

  // Stores the trimmed password and the auto-login flag; types a password on the peer
  // only at login. Then closes and runs the callback.
  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(Dialog& d) { dialog_ = &d; }

  QString title, auto_login_label;

 signals:
  void changed();

 private:
  void finish();
  QPointer<WindowContext> win_;
  QPointer<Dialog> dialog_;
  QUuid session_;
  bool login_, auto_login_, done_ = false;
  std::function<void()> on_done_;
  std::unique_ptr<PasswordFieldModel> password_;
  std::unique_ptr<DialogButtonModel> cancel_, ok_;
};

// What the restart question names of the peer.
struct SessionPeerInfo {
  QString username, hostname;
};

// `password`: none reads the stored one. Completes once the dialog shows.
QFuture<void> showSetOSPassword(WindowContext& w, const QUuid& session, bool login,
                                OverlayDialogManager& dialogs, std::optional<QString> password,
                                std::function<void()> done);
// Completes once the question is answered (and a restart asked for).
QFuture<void> showRestartRemoteDevice(WindowContext& w, const SessionPeerInfo& peer,
                                      const QString& peer_id, const QUuid& session,
                                      OverlayDialogManager& dialogs);
// OK asks the peer to switch, then closes the session's tab. Completes once it shows.
QFuture<void> showConfirmSwitchSidesDialog(WindowContext& w, const QUuid& session,
                                           const QString& peer_id, OverlayDialogManager& dialogs);

}  // namespace ui_core
