#pragma once
// Dialogs a session's toolbar opens on the session's dialog manager: the peer's OS
// password (kept by the core, typed on the peer at login), restarting the peer, switching
// sides, the custom image quality and the trackpad speed.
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
#include "ui_core/value_controls.hpp"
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

// The trackpad speed dialog: the speed control, Cancel and OK; both buttons wait while the
// speed is saved.
class TrackpadSpeedDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QObject* control READ control CONSTANT)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  // `reload`: the session's input model reads its speed again once the new one is stored.
  TrackpadSpeedDialogModel(WindowContext& w, const QUuid& session, int openingSpeed,
                           std::function<QFuture<void>()> reload);
  QObject* control() const { return control_.get(); }
  TrackpadSpeedWidget& speed() { return *control_; }
  bool saving() const { return saving_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }

  // With no text, the last one entered.
  void submit(std::optional<QString> text = std::nullopt);
  Q_INVOKABLE void submitText(const QString& text) { submit(text); }
  Q_INVOKABLE void cancel();
  void attach(Dialog& d) { dialog_ = &d; }

  QString title;

 signals:
  void changed();

 private:
  void setSaving(bool on);
  void saveFailed(const QString& error);
  QPointer<WindowContext> win_;
  QPointer<Dialog> dialog_;
  QUuid session_;
  int opening_;
  std::shared_ptr<int> holder_;
  QString last_text_;
  bool saving_ = false;
  std::function<QFuture<void>()> reload_;
  std::unique_ptr<TrackpadSpeedWidget> control_;
  std::unique_ptr<DialogButtonModel> cancel_, ok_;
};

// The speed a trackpad text gives, 10 to 1000; none for anything else.
std::optional<int> validateTrackpadSpeed(const QString& text);

// `openingSpeed`: the session's current trackpad speed (its input model's).
void trackpadSpeedDialog(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs,
                         int openingSpeed, std::function<QFuture<void>()> reload);

// The custom image quality dialog: the quality control and Close.
class CustomImageQualityModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QObject* control READ control CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  QObject* control() const { return control_.get(); }
  CustomImageQualityWidget& quality() { return *control_; }
  QList<QObject*> buttons() const { return {close_.get()}; }
  QString title;
  std::unique_ptr<CustomImageQualityWidget> control_;
  std::unique_ptr<DialogButtonModel> close_;
};

// Whether the quality may go above 100: not on the public server over a relay, nor for a
// peer older than 1.2.2.
bool customImageQualityLimited(WindowContext& w, const QString& peer_id, bool publicServer,
                               const QString& peerVersion);
// The quality the dialog opens at: the core's first value, 50 when it has none or one out
// of 10..100 (limited) or 10..2000.
double customImageQualityInitial(const std::optional<QList<std::int32_t>>& stored, bool limited);
// Completes once the dialog shows.
QFuture<void> customImageQualityDialog(WindowContext& w, const QUuid& session,
                                       const QString& peer_id, OverlayDialogManager& dialogs,
                                       const QString& peerVersion);

}  // namespace ui_core
