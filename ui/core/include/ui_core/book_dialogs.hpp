#pragma once
// Two small dialogs of the peer pages, shown on the window's own dialog manager: a new
// name for a tag or a peer's alias, and the question before a deletion.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"

namespace ui_core {

class WindowContext;

// The error text of a name, or none when it is acceptable.
using NameValidator = std::function<std::optional<QString>(const QString&)>;

// The rename dialog: one field that starts with the old name, checked only on submit.
class RenameDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString nameLabel MEMBER name_label CONSTANT)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  RenameDialogModel(WindowContext& w, const QString& oldName,
                    std::function<void(const QString&)> submit, NameValidator validator,
                    std::function<void()> onCancel);
  QString text() const { return text_; }
  void setText(const QString& text);
  QString errorText() const { return error_; }
  bool inProgress() const { return in_progress_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }

  // The trimmed text: refused with the validator's text under the field, or handed to the
  // callback (not waited for) as the dialog closes.
  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(Dialog& d) { dialog_ = &d; }

  QString title, name_label;

 signals:
  void changed();

 private:
  QPointer<Dialog> dialog_;
  QString text_, error_;
  bool in_progress_ = false, done_ = false;
  std::function<void(const QString&)> on_submit_;
  NameValidator validator_;
  std::function<void()> on_cancel_;
  std::unique_ptr<DialogButtonModel> cancel_, ok_;
};

// Completes once the dialog shows. Without a validator every name, the empty one too, is
// passed on.
QFuture<void> renameDialog(WindowContext& w, const QString& oldName,
                           std::function<void(const QString&)> submit,
                           NameValidator validator = {}, std::function<void()> onCancel = {});

// A red delete icon and the title; OK waits for `submit`, then closes. Completes once the
// dialog shows.
QFuture<void> deleteConfirmDialog(WindowContext& w, std::function<QFuture<void>()> submit,
                                  const QString& title);

}  // namespace ui_core
