#pragma once
// The small dialogs of the peer pages, shown on the window's own dialog manager: a new
// name for a tag or a peer's alias, the question before a deletion, the book that peers
// are added to, a peer's note, a shared book's password for a peer, and the books that
// hold a peer. They know no address book: what they change goes through the caller's
// callbacks.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {

class WindowContext;

// The error text of a name, or none when it is acceptable.
using NameValidator = std::function<std::optional<QString>(const QString&)>;

// What the book dialogs share: the title, a refusal under their field, the bar while
// their change runs, Cancel and OK (Enter and Escape), and one ending only.
class BookDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  explicit BookDialogModel(WindowContext& w);
  QString errorText() const { return error_; }
  bool inProgress() const { return in_progress_; }
  virtual QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }

  Q_INVOKABLE virtual void submit() = 0;
  Q_INVOKABLE virtual void cancel() { end(); }
  void attach(Dialog& d) { dialog_ = &d; }
  // Glyphs before Cancel's and OK's labels (see DialogButtonModel::glyph).
  void setButtonGlyphs(const QString& cancel, const QString& ok) {
    cancel_->glyph = cancel;
    ok_->glyph = ok;
  }

  QString title;

 signals:
  void changed();

 protected:
  // True the first time only: the dialog ends once.
  bool ending();
  // Closes the dialog, the first time only.
  void end();
  // While the change runs the bar shows and OK waits.
  void setBusy(bool busy);

  QPointer<WindowContext> w_;
  QPointer<Dialog> dialog_;
  QString error_;
  bool in_progress_ = false, done_ = false;
  std::unique_ptr<DialogButtonModel> cancel_, ok_;
};

// The rename dialog: one field that starts with the old name, checked only on submit.
class RenameDialogModel : public BookDialogModel {
  Q_OBJECT
  Q_PROPERTY(QString nameLabel MEMBER name_label CONSTANT)
  Q_PROPERTY(QString titleGlyph MEMBER title_glyph CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
 public:
  RenameDialogModel(WindowContext& w, const QString& oldName,
                    std::function<void(const QString&)> submit, NameValidator validator,
                    std::function<void()> onCancel);
  QString text() const { return text_; }
  void setText(const QString& text);

  // The trimmed text: refused with the validator's text under the field, or handed to the
  // callback (not waited for) as the dialog closes.
  void submit() override;
  void cancel() override;

  QString name_label;
  // The title's glyph, an SVG path on a 16 × 16 grid filled even-odd: a pencil unless set.
  QString title_glyph = QStringLiteral(
      "M 2 11.5 L 2 14 L 4.5 14 L 12 6.5 L 9.5 4 Z M 13.8 4.7 A 0.7 0.7 0 0 0 13.8 3.7 L 12.3 2.2 "
      "A 0.7 0.7 0 0 0 11.3 2.2 L 10.2 3.3 L 12.7 5.8 Z");
  // An edit of the text clears a refusal shown under the field (else it stays until the
  // next submit).
  bool clear_error_on_edit = false;

 private:
  QString text_;
  std::function<void(const QString&)> on_submit_;
  NameValidator validator_;
  std::function<void()> on_cancel_;
};

// Shows a prepared rename dialog on `dialogs` (a session's own dialog manager, say): Enter
// submits, Escape cancels.
void showRenameDialog(OverlayDialogManager& dialogs, std::unique_ptr<RenameDialogModel> model);

// Completes once the dialog shows. Without a validator every name, the empty one too, is
// passed on.
QFuture<void> renameDialog(WindowContext& w, const QString& oldName,
                           std::function<void(const QString&)> submit,
                           NameValidator validator = {}, std::function<void()> onCancel = {});

// A red delete icon and the title; OK waits for `submit`, then closes. Completes once the
// dialog shows.
QFuture<void> deleteConfirmDialog(WindowContext& w, std::function<QFuture<void>()> submit,
                                  const QString& title);

// A book the add dialog offers: its name, and the name as shown.
struct BookChoice {
  QString name, label;
};

// The book that peers are added to: a drop-down of the books, filtered by typing into its
// field. OK takes the chosen book only while the field shows that book's name.
class AddPeersToAbDialogModel : public BookDialogModel {
  Q_OBJECT
  // {"name", "label"} of each book, in order.
  Q_PROPERTY(QVariantList books READ books CONSTANT)
  Q_PROPERTY(QString chosen READ chosen NOTIFY changed)
  Q_PROPERTY(int chosenIndex READ chosenIndex NOTIFY changed)
  Q_PROPERTY(QString fieldText READ fieldText WRITE setFieldText NOTIFY changed)
 public:
  // `addTo` answers whether the peers went into the named book.
  AddPeersToAbDialogModel(WindowContext& w, QList<BookChoice> books, const QString& chosen,
                          std::function<QFuture<bool>(const QString&)> addTo);
  QVariantList books() const;
  QString chosen() const { return chosen_; }
  int chosenIndex() const;
  QString fieldText() const { return field_; }
  void setFieldText(const QString& text);

  // An entry of the drop-down was chosen: its field shows the book's name.
  Q_INVOKABLE void choose(const QString& name);
  // A field that does not show the chosen book's name is refused with a red toast; else
  // the peers are added, and the dialog closes once they are in.
  void submit() override;

 private:
  QString labelOf(const QString& name) const;
  QList<BookChoice> books_;
  QString chosen_, field_;
  std::function<QFuture<bool>(const QString&)> add_to_;
};

// Shows the add dialog over `books` with `chosen` selected (the first book when `chosen`
// is none of them). Completes once the dialog shows.
QFuture<void> addPeersToAbDialog(WindowContext& w, QList<BookChoice> books, const QString& chosen,
                                 std::function<QFuture<bool>(const QString&)> addTo);

// A peer's note: up to three lines of at most 300 characters. OK waits for the change;
// a change that fails keeps the dialog open with the typed note, says so under the field
// and lets OK try again.
class EditAbPeerNoteDialogModel : public BookDialogModel {
  Q_OBJECT
  Q_PROPERTY(QString noteLabel MEMBER note_label CONSTANT)
  Q_PROPERTY(int maxLength READ maxLength CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
 public:
  static constexpr int kMaxLength = 300;
  // `change` answers whether the note was stored.
  EditAbPeerNoteDialogModel(WindowContext& w, const QString& note,
                            std::function<QFuture<bool>(const QString&)> change);
  int maxLength() const { return kMaxLength; }
  QString text() const { return text_; }
  // Beyond the limit the text is cut, never inside a character.
  void setText(const QString& text);

  // Hands on the text as typed (not trimmed).
  void submit() override;

  QString note_label;

 private:
  QString text_;
  std::function<QFuture<bool>(const QString&)> change_;
};

// Shows the note dialog filled with `note`. Completes once the dialog shows.
QFuture<void> editAbPeerNoteDialog(WindowContext& w, const QString& note,
                                   std::function<QFuture<bool>(const QString&)> change);

// The password a shared book keeps for a peer: set, changed, or removed (the empty
// password). Each closes the dialog once the change is done, "Successful" when it was.
class SharedAbPasswordDialogModel : public BookDialogModel {
  Q_OBJECT
  Q_PROPERTY(QObject* field READ field CONSTANT)
  // The warning of a book other people read; empty for the account's own book.
  Q_PROPERTY(QString warning MEMBER warning CONSTANT)
 public:
  // `hasPassword`: the peer has one already (the title says change, and Remove shows).
  // `change` answers whether the book took the password.
  SharedAbPasswordDialogModel(WindowContext& w, bool hasPassword, bool personalBook,
                              std::function<QFuture<bool>(const QString&)> change);
  QObject* field() { return &field_; }
  PasswordFieldModel& passwordField() { return field_; }
  QList<QObject*> buttons() const override;

  // OK and Enter: the typed password, exactly as typed; nothing while the field is empty.
  void submit() override;
  Q_INVOKABLE void remove();

  QString warning;

 private:
  void run(const QString& password);
  PasswordFieldModel field_;
  std::function<QFuture<bool>(const QString&)> change_;
  std::unique_ptr<DialogButtonModel> remove_;
};

// Shows the shared-password dialog. Completes once the dialog shows.
QFuture<void> setSharedAbPasswordDialog(WindowContext& w, bool hasPassword, bool personalBook,
                                        std::function<QFuture<bool>(const QString&)> change);

// "Exist in" and the names of the books that hold a peer, shown as they are; OK, Enter and
// Escape close it.
QFuture<void> existInDialog(WindowContext& w, const QString& bookNames);

}  // namespace ui_core
