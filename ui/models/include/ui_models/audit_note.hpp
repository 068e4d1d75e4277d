#pragma once
// Notes on a connection's audit record: during the session the note goes to the peer
// session; at the connection's end the app asks once more and sends it to the API server
// with the user's bearer token. Both dialogs share one multi-line note field.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/msgbox.hpp"

namespace ui_core {
class Dialog;
class OverlayDialogManager;
class WindowContext;
}  // namespace ui_core

namespace ui_models {

inline constexpr int kNoteMaxLength = 256;
// The close waits this long for the note's update, then goes on without it.
inline constexpr std::int64_t kAuditSaveTimeoutMs = 6000;

// The stored access token goes only to an https API server or one on this machine: over
// plain http to another host anyone on the way would read it.
bool auditBearerAllowed(const QString& apiServer);

// The note's text after Enter: a line break at the selection's base (a selected range
// stays), the caret right after it.
struct NoteEdit {
  QString text;
  int caret = 0;
  bool operator==(const NoteEdit&) const = default;
};
NoteEdit noteLineBreak(const QString& text, int baseOffset);
// The first kNoteMaxLength characters (a surrogate pair is never split).
QString clampNote(const QString& text);

// The note field: its text, Enter as a line break and Escape as the dialog's escape action.
class NoteField : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QString hint MEMBER hint CONSTANT)
  Q_PROPERTY(int maxLength READ maxLength CONSTANT)
 public:
  NoteField(QString initial, QString hint, std::function<void()> escape);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  int maxLength() const { return kNoteMaxLength; }
  // The view's Enter: the caret to put after the break.
  Q_INVOKABLE int enter(int baseOffset);
  Q_INVOKABLE void escape();

  const QString hint;

 signals:
  void textChanged();

 private:
  QString text_;
  std::function<void()> escape_;
};

// Whether to ask for a note as the session's connection ends: notes asked for, the
// connection audited with a known record and no note sent yet; with `checkClose`, only
// when closing the session really ends the connection.
bool allowAskForNoteAtEndOfConnection(ui_core::WindowContext& w, const std::optional<QUuid>& session,
                                      bool checkClose);

// Sends the note to the API server's audit record. Never fails: the outcome is only logged
// (the note itself never is); the future ends once it is known.
QFuture<void> updateAuditNoteByGuid(ui_core::WindowContext& w, const QString& guid, const QString& note);

// The in-session note: OK sends it to the peer session and closes.
class AuditNoteDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QObject* field READ field CONSTANT)
  Q_PROPERTY(QObject* message READ message CONSTANT)
  Q_PROPERTY(bool showAskForNote READ showAskForNote CONSTANT)
  Q_PROPERTY(bool inProgress READ inProgress CONSTANT)
  Q_PROPERTY(int fieldWidth READ fieldWidth CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  AuditNoteDialog(ui_core::WindowContext& w, const QUuid& session);
  QObject* field() { return &field_; }
  QObject* message() { return nullptr; }
  bool showAskForNote() const { return false; }
  bool inProgress() const { return false; }
  int fieldWidth() const { return 250; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }
  const QString& note() const { return field_.text(); }
  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }

  QString title;

 private:
  ui_core::WindowContext& w_;
  QUuid session_;
  NoteField field_;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
  QPointer<ui_core::Dialog> dialog_;
};

void showAuditDialog(ui_core::WindowContext& w, const QUuid& session, ui_core::OverlayDialogManager& dialogs);

// The message the connection-end dialog shows above the note: none for a close
// confirmation.
struct ConnEndMessage {
  std::optional<QString> type, title, text;
  // "Retry" and "Connect via relay" of the relay hints: reconnects the session.
  std::function<void(bool forceRelay)> reconnect;
};

class ConnEndAuditDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QObject* field READ field CONSTANT)
  Q_PROPERTY(QObject* message READ message CONSTANT)
  Q_PROPERTY(bool showAskForNote READ showAskForNote CONSTANT)
  Q_PROPERTY(bool askForNote READ askForNote WRITE setAskForNote NOTIFY changed)
  Q_PROPERTY(QString askForNoteLabel MEMBER ask_for_note_label CONSTANT)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(int fieldWidth READ fieldWidth CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  ConnEndAuditDialog(ui_core::WindowContext& w, const QUuid& session, ConnEndMessage message);
  QString title() const { return {}; }
  QObject* field() { return &field_; }
  QObject* message() { return &message_; }
  bool showAskForNote() const { return !option_fixed_; }
  bool askForNote() const { return ask_for_note_; }
  void setAskForNote(bool on);
  Q_INVOKABLE void toggleAskForNote() { setAskForNote(!ask_for_note_); }
  bool inProgress() const { return in_progress_; }
  int fieldWidth() const { return 0; }
  QList<QObject*> buttons() const;
  const QString& note() const { return field_.text(); }

  // OK and Enter: saves, then closes with false.
  Q_INVOKABLE void submit();
  // Cancel and Escape: closes with true, nothing saved; nothing while saving.
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }

  QString ask_for_note_label;

 signals:
  void changed();

 private:
  // Sends the note (bounded in time) and stores the ask flag, then runs `then`; once.
  void save(std::function<void()> then);
  void retry(bool force_relay);
  void close(bool cancelled);

  ui_core::WindowContext& w_;
  QUuid session_;
  ConnEndMessage args_;
  NoteField field_;
  ui_core::MessageBoxModel message_;
  bool option_fixed_ = false, ask_for_note_ = false, in_progress_ = false;
  std::unique_ptr<ui_core::DialogButtonModel> ok_, retry_, relay_, cancel_;
  std::unique_ptr<ui_core::Timer> save_deadline_;
  QPointer<ui_core::Dialog> dialog_;
};

// The connection-end note: false without showing anything when no note is asked for;
// else true only when the dialog closed with true (the close cancelled, or a reconnect).
QFuture<bool> showConnEndAuditDialogCloseCanceled(ui_core::WindowContext& w, const QUuid& session,
                                                 ui_core::OverlayDialogManager& dialogs,
                                                 ConnEndMessage message = {});

// Makes the window's session close ask for the connection-end note in place of its
// confirmation, whenever a note is asked for.
void askNoteOnSessionClose(ui_core::WindowContext& w);

}  // namespace ui_models
