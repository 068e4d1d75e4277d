#pragma once
// "Disconnect all devices?": asked before a window closes several tabs; its box, ticked
// at first, stores whether to ask again.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/msgbox.hpp"

namespace ui_core {

class WindowContext;

class CloseConfirmModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString text MEMBER text CONSTANT)
  Q_PROPERTY(QString checkLabel MEMBER checkLabel CONSTANT)
  Q_PROPERTY(bool checked READ checked WRITE setChecked NOTIFY checkedChanged)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  QString title, text, checkLabel;
  bool checked() const { return checked_; }
  void setChecked(bool c) {
    if (c == checked_) return;
    checked_ = c;
    emit checkedChanged();
  }
  Q_INVOKABLE void toggle() { setChecked(!checked_); }
  QList<QObject*> buttons() const;
  std::vector<std::unique_ptr<DialogButtonModel>> owned;

 signals:
  void checkedChanged();

 private:
  bool checked_ = true;
};

// True only when the user pressed OK; OK stores the box as "enable-confirm-closing-tabs".
QFuture<bool> closeConfirmDialog(WindowContext& w);

// Shows `model` in `view` with Cancel and OK, added to `buttons` (which the model owns);
// Escape cancels, Enter is OK. True only when OK was pressed, after `on_ok` ran.
QFuture<bool> okCancelDialog(WindowContext& w, const QUrl& view, std::unique_ptr<QObject> model,
                             std::vector<std::unique_ptr<DialogButtonModel>>& buttons,
                             std::function<void()> on_ok = {});

}  // namespace ui_core
