#pragma once
// The question before a file or a directory of the file-transfer window is deleted: a red
// warning, the path, "This is irreversible!" and, for the files of a directory, the box
// that answers the rest the same way.
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/msgbox.hpp"

namespace ui_models {

class RemoveDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString text MEMBER text CONSTANT)
  Q_PROPERTY(QString warning MEMBER warning CONSTANT)
  Q_PROPERTY(QString checkLabel MEMBER checkLabel CONSTANT)
  Q_PROPERTY(bool showCheckbox MEMBER showCheckbox CONSTANT)
  Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  QString title, text, warning, checkLabel;
  bool showCheckbox = false;
  bool checked() const { return checked_; }
  void setChecked(bool c);
  Q_INVOKABLE void toggle() { setChecked(!checked_); }
  QList<QObject*> buttons() const;
  std::vector<std::unique_ptr<ui_core::DialogButtonModel>> owned;
  // Hears every change of the box.
  std::function<void(bool)> onChecked;

 signals:
  void checkedChanged();

 private:
  bool checked_ = false;
};

}  // namespace ui_models
