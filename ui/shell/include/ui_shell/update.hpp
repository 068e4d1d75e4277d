#pragma once
// The product look's update check: once an hour the core is asked whether a newer version
// exists; the answer is kept for the whole process and shown as a dot on the settings
// button, the sidebar's version badge and the About tab's row. The user may put off one
// version; a forced one cannot be put off.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

#include "ui_core/option_keys.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
class Dialog;
}  // namespace ui_core

namespace ui_shell {

inline const QString kAppVersionText = QStringLiteral("2.18.2");

// What one answer to "vqk-update-check" says. An answer that is not a JSON object, or has
// an "error" that is not null, is a failed check.
struct UpdateAnswer {
  static constexpr qsizetype kMaxVersion = 64;
  static constexpr qsizetype kMaxNotesBytes = 64 * 1024;
  bool failed = false;
  bool available = false, force = false;
  QString version, notes;
  // The download address; empty unless it is of the pinned update form.
  QString url;
  bool operator==(const UpdateAnswer&) const = default;
};
UpdateAnswer parse_update_answer(const QString& text);

// The update dialog's content.
class UpdateDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString notes READ notes CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  UpdateDialogModel(QString title, QString notes, std::vector<std::unique_ptr<QObject>> buttons)
      : title_(std::move(title)), notes_(std::move(notes)), buttons_(std::move(buttons)) {}
  QString title() const { return title_; }
  QString notes() const { return notes_; }
  QList<QObject*> buttons() const;

 private:
  QString title_, notes_;
  std::vector<std::unique_ptr<QObject>> buttons_;
};

// The process's update state (one per process), bound to the window the shell runs in.
class VqkUpdate : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool available READ available NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(QString dismissed READ dismissed NOTIFY changed)
  Q_PROPERTY(QString version READ version NOTIFY changed)
  Q_PROPERTY(bool dotVisible READ dotVisible NOTIFY changed)
  Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
  Q_PROPERTY(QString badgeTip READ badgeTip NOTIFY changed)
  Q_PROPERTY(QString rowText READ rowText NOTIFY changed)
  Q_PROPERTY(QString rowButton READ rowButton NOTIFY changed)
 public:
  static constexpr std::int64_t kCheckMs = 3600 * 1000;
  inline static const QString kCheckKey = QStringLiteral("vqk-update-check");
  inline static const QString kDismissedOption = ui_core::option_key(ui_core::local_keys::kVqkUpdateDismissed);
  inline static const QString kDialogTag = QStringLiteral("vqk-update");

  static VqkUpdate& instance();
  // Forgets the state and the timer (each test starts a fresh process state).
  static void resetForTests();

  // At each start of the shell: the dismissed version read again, a check, and the hourly
  // timer made once.
  void start(ui_core::WindowContext& w);
  // One check; a check while one runs is dropped, a manual one too.
  void check(bool manual = false);
  void showDialog(bool force = false);

  bool available() const { return available_; }
  bool checking() const { return checking_; }
  QString dismissed() const { return dismissed_; }
  // V: the answer's version while an update is available.
  QString version() const { return info_.version; }
  const UpdateAnswer& info() const { return info_; }
  bool dotVisible() const { return available_ && info_.version != dismissed_; }
  QString badgeText() const;
  QString badgeTip() const;
  QString rowText() const;
  QString rowButton() const;
  Q_INVOKABLE void manualCheck() { check(true); }

 signals:
  void changed();

 private:
  VqkUpdate() = default;
  void apply(const UpdateAnswer& answer, bool manual);
  void later(const QString& version);
  void download(const QString& url, bool force);
  QString lt(const char* zh, const char* en) const;

  QPointer<ui_core::WindowContext> w_;
  bool available_ = false, checking_ = false;
  QString dismissed_;
  UpdateAnswer info_;
  std::unique_ptr<ui_core::Timer> timer_, again_;
};

}  // namespace ui_shell
