#pragma once
// The safety settings' dialogs on the window's dialog manager: a new ID for this device,
// the IP and ID whitelists, setting the unlock PIN and asking for it; and the predicates
// the settings pages consult. Each dialog keeps nothing once it closes but what the core
// stored.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_home {

// The dialog these models close, once it is made.
struct SecurityDialogLink {
  QPointer<ui_core::Dialog> dialog;
  void close() {
    if (dialog) dialog->close();
  }
};

// The new ID with its three rules as chips; OK has the core change it and waits for the
// core's status.
class ChangeIdModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString tip MEMBER tip CONSTANT)
  Q_PROPERTY(QString label MEMBER label CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  // One {"name", "met", "text", "fill"} per rule, in rule order (the password's colours).
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  Q_PROPERTY(int maxLength READ maxLength CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  static constexpr int kMaxLength = 16;
  static constexpr std::int64_t kPollMs = 100;
  // The core answers a change at once; a status still pending after this is a failure,
  // so that the dialog never waits for good.
  static constexpr std::int64_t kPollLimitMs = 30'000;

  explicit ChangeIdModel(ui_core::WindowContext& w);
  ~ChangeIdModel() override;

  const QString& text() const { return text_; }
  // A typed text: at most kMaxLength characters are kept.
  void setText(const QString& text);
  QString counter() const;
  QString errorText() const;
  const QString& message() const { return message_; }
  bool inProgress() const { return in_progress_; }
  QVariantList chips() const;
  int maxLength() const { return kMaxLength; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }
  ui_core::DialogButtonModel& okButton() { return *ok_; }

  // OK and Enter; ignored while a change is being waited for.
  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }

  QString title, tip, label;

 signals:
  void changed();

 private:
  void poll();
  void finish(const QString& status);
  void set_in_progress(bool on);

  ui_core::WindowContext& w_;
  SecurityDialogLink link_;
  std::vector<ui_core::ValidationRule> rules_;
  QString text_, trimmed_, message_;
  bool in_progress_ = false;
  std::int64_t poll_deadline_ = 0;
  std::unique_ptr<ui_core::Timer> next_poll_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
};
void changeIdDialog(ui_core::WindowContext& w);

// The ID whitelist's value: the entries of the trimmed text (split as the IP whitelist's,
// empty ones dropped) joined by ",", or the error for the first entry holding a control
// character ("Invalid ID", a blank and the entry).
std::expected<QString, QString> id_whitelist_value(const QString& field_text,
                                                   const QString& default_whitelist,
                                                   const ui_core::Translator& translate);

// The IP or the ID whitelist: a text of one entry per line. OK stores the checked list,
// Clear the client's no-list value; a fixed option offers only Cancel.
class WhitelistModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QStringList tips MEMBER tips CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(bool fixed MEMBER fixed CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  enum Kind { Ip, Id };
  WhitelistModel(ui_core::WindowContext& w, Kind kind, const QString& stored,
                 std::function<void()> update);

  const QString& text() const { return text_; }
  void setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit changed();
  }
  const QString& message() const { return message_; }
  bool inProgress() const { return in_progress_; }
  QList<QObject*> buttons() const;
  // The option's key: "whitelist" or "id-whitelist".
  QString key() const;

  Q_INVOKABLE void submit();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }

  QString title;
  QStringList tips;
  bool fixed = false;

 signals:
  void changed();

 private:
  void store(const QString& value);

  ui_core::WindowContext& w_;
  Kind kind_;
  SecurityDialogLink link_;
  std::function<void()> update_;
  QString text_, message_, default_;
  bool in_progress_ = false;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, clear_, ok_;
};
// Both complete once the dialog is shown (the stored list is read first).
QFuture<void> changeWhiteList(ui_core::WindowContext& w, std::function<void()> update = {});
QFuture<void> changeIdWhiteList(ui_core::WindowContext& w, std::function<void()> update = {});

// Setting the unlock PIN: the PIN typed twice; the core decides what it takes.
class SetUnlockPinModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString pinLabel MEMBER pin_label CONSTANT)
  Q_PROPERTY(QString confirmationLabel MEMBER confirmation_label CONSTANT)
  Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY changed)
  Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
  Q_PROPERTY(QString pinError READ pinError NOTIFY changed)
  Q_PROPERTY(QString confirmError READ confirmError NOTIFY changed)
  Q_PROPERTY(int maxLength MEMBER max_length CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  SetUnlockPinModel(ui_core::WindowContext& w, const QString& current, std::function<void()> update);

  const QString& pin() const { return pin_; }
  void setPin(const QString& t) { set(pin_, t); }
  const QString& confirmation() const { return confirmation_; }
  void setConfirmation(const QString& t) { set(confirmation_, t); }
  const QString& pinError() const { return pin_error_; }
  const QString& confirmError() const { return confirm_error_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }

  QString title, pin_label, confirmation_label;
  int max_length = 0;

 signals:
  void changed();

 private:
  void set(QString& field, const QString& t) {
    if (field == t) return;
    field = t;
    emit changed();
  }
  ui_core::WindowContext& w_;
  SecurityDialogLink link_;
  std::function<void()> update_;
  QString pin_, confirmation_, pin_error_, confirm_error_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
};
void changeUnlockPinDialog(ui_core::WindowContext& w, const QString& current,
                           std::function<void()> update = {});

// Wrong PINs of the process: after kMaxWrong in a row every attempt is refused for
// kLockMs, the right PIN included, so that the PIN cannot be tried through quickly.
class UnlockPinGuard {
 public:
  static constexpr int kMaxWrong = 5;
  static constexpr std::int64_t kLockMs = 30'000;
  enum class Result { Right, Wrong, Locked };
  // `now_ms`: a monotonic clock.
  Result check(const QString& expected, const QString& typed, std::int64_t now_ms);
  bool locked(std::int64_t now_ms) const { return now_ms < locked_until_; }

 private:
  int wrong_ = 0;
  std::int64_t locked_until_ = 0;
};
// The process's guard, shared by every window of it.
UnlockPinGuard& process_unlock_pin_guard();
// Equal texts, compared in a time that does not depend on where they differ.
bool same_pin(const QString& a, const QString& b);

// Asking for the unlock PIN before locked settings open.
class CheckUnlockPinModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* field READ field CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  CheckUnlockPinModel(ui_core::WindowContext& w, QString expected, std::function<void()> unlocked,
                      UnlockPinGuard& guard);
  QObject* field() { return &field_; }
  ui_core::PasswordFieldModel& pinField() { return field_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }

  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { link_.dialog = &d; }

 private:
  ui_core::WindowContext& w_;
  SecurityDialogLink link_;
  QString expected_;
  std::function<void()> unlocked_;
  UnlockPinGuard& guard_;
  ui_core::PasswordFieldModel field_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
};
void checkUnlockPinDialog(ui_core::WindowContext& w, const QString& expected,
                          std::function<void()> unlocked,
                          UnlockPinGuard& guard = process_unlock_pin_guard());

// What the settings pages show, asked of the core on every call.
bool isChangeIdDisabled(ui_core::WindowContext& w);
bool isUnlockPinDisabled(ui_core::WindowContext& w);
bool isChangePermanentPasswordDisabled(ui_core::WindowContext& w);
bool whitelistNotEmpty(ui_core::WindowContext& w);
bool idWhitelistNotEmpty(ui_core::WindowContext& w);

}  // namespace ui_home
