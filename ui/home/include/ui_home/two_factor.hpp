#pragma once
// The two-factor section's dialogs on the window's dialog manager: setting up two-factor
// sign-in with a QR code and a first code, the bot with its token, the trusted devices
// with their selection and removal, and the plain question they share. The core keeps
// the secret, the token and the devices; these dialogs keep nothing once they close.
#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/trusted_device.hpp"

namespace ui_home {

// The QR code of `text`: 160 by 160, black modules on white inside a margin of 10,
// automatic version, error correction level L. A null image when it cannot be encoded.
QImage qr_image(const QString& text);
// The value of the first "secret=" parameter of a provisioning text; empty when none.
QString provisioning_secret(const QString& provisioning);
// The removal request: one array of byte values per device, in the given order.
QString removal_json(const QList<QByteArray>& hwids);

// What every dialog here keeps of its place: the window, and the dialog once it is made.
struct TwoFaLink {
  QPointer<ui_core::WindowContext> win;
  QPointer<ui_core::Dialog> dialog;
  void close() {
    if (dialog) dialog->close();
  }
  void redraw() {
    if (dialog) dialog->setState();
  }
};

// A question without title, with Cancel and OK; OK closes, then confirms.
class CommonConfirmModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString question MEMBER question CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  CommonConfirmModel(ui_core::WindowContext& w, QString question, std::function<void()> confirm);
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }
  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }
  const QString question;

 private:
  TwoFaLink link_;
  std::function<void()> confirm_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
  bool done_ = false;
};
void CommonConfirmDialog(ui_core::WindowContext& w, ui_core::OverlayDialogManager& dialogs,
                         const QString& question, std::function<void()> confirm);

// The set-up dialog: the QR code of the core's provisioning text, its secret, and the
// code field; six digits verify at once, as does OK.
class TwoFaSetupModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString desc MEMBER desc CONSTANT)
  Q_PROPERTY(QUrl qrSource MEMBER qr_source CONSTANT)
  Q_PROPERTY(QString secret MEMBER secret CONSTANT)
  Q_PROPERTY(QObject* code READ code CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  TwoFaSetupModel(ui_core::WindowContext& w, const QString& provisioning,
                  std::function<void()> update);
  QObject* code() const { return code_.get(); }
  ui_core::CodeFieldModel& codeField() { return *code_; }
  ui_core::DialogButtonModel& okButton() { return *ok_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }
  // The code to the core (trimmed); a right one stores the set-up and closes.
  Q_INVOKABLE void check();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }

  QString title, desc, secret;
  QImage qr;
  QUrl qr_source;  // the QR as a PNG data address, for the view

 private:
  TwoFaLink link_;
  std::function<void()> update_;
  std::unique_ptr<ui_core::CodeFieldModel> code_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
  QString wrong_;
  bool checking_ = false, done_ = false;
};
// Two-factor on: switched off (the option emptied, then the trusted devices) with no
// dialog; off: the set-up dialog. Completes once either is done.
QFuture<void> change2fa(ui_core::WindowContext& w, std::function<void()> update);

// The bot dialog: the token (a password field), the core's refusal in red, progress
// while the core checks.
class BotDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString desc MEMBER desc CONSTANT)
  Q_PROPERTY(QString hint MEMBER hint CONSTANT)
  Q_PROPERTY(QString token READ token WRITE setToken NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  BotDialogModel(ui_core::WindowContext& w, std::function<void()> update);
  const QString& token() const { return token_; }
  void setToken(const QString& t) {
    if (t == token_) return;
    token_ = t;
    emit changed();
  }
  const QString& message() const { return message_; }
  bool inProgress() const { return in_progress_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }
  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }

  QString title, desc, hint;

 signals:
  void changed();

 private:
  TwoFaLink link_;
  std::function<void()> update_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
  QString token_, message_;
  bool in_progress_ = false, done_ = false;
};
QFuture<void> changeBot(ui_core::WindowContext& w, std::function<void()> update);

// The trusted devices dialog and its table: rows selected by `hwid`, the select-all box,
// Delete while something is selected.
class TrustedDevicesModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QStringList columns MEMBER columns CONSTANT)
  // {platform, id, name, days, selected} per device, in list order.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool selectAll READ selectAll NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  TrustedDevicesModel(ui_core::WindowContext& w, std::vector<ui_models::TrustedDevice> devices,
                      ui_models::MsClock clock);
  QVariantList rows() const;
  bool selectAll() const { return select_all_; }
  QList<QObject*> buttons() const { return {delete_.get(), close_.get()}; }
  const std::vector<ui_models::TrustedDevice>& devices() const { return devices_; }
  const QList<QByteArray>& selection() const { return selection_; }
  ui_core::DialogButtonModel& deleteButton() { return *delete_; }

  // A row's box: ticking puts its device last in the selection, unticking takes it out.
  Q_INVOKABLE void setRowSelected(int row, bool selected);
  // The select-all box: every device in list order, or none.
  Q_INVOKABLE void setAllSelected(bool selected);
  // Delete: asks first (confrimDeleteTrustedDevicesDialog).
  Q_INVOKABLE void pressDelete();
  Q_INVOKABLE void cancel();
  // The confirmed removal: all at once when every device is selected, else the selected.
  void removeSelected();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }
  ui_core::WindowContext* window() const { return link_.win; }

  QString title;
  QStringList columns;

 signals:
  void changed();

 private:
  void setSelectAll();
  TwoFaLink link_;
  std::vector<ui_models::TrustedDevice> devices_;
  QList<QByteArray> selection_;
  ui_models::MsClock clock_;
  std::unique_ptr<ui_core::DialogButtonModel> delete_, close_;
  bool select_all_ = false, removing_ = false;
};
QFuture<void> manageTrustedDeviceDialog(ui_core::WindowContext& w,
                                        ui_models::MsClock clock = ui_models::system_ms_clock());
void confrimDeleteTrustedDevicesDialog(TrustedDevicesModel& table);

}  // namespace ui_home
