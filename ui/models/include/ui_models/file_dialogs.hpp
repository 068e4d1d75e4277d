#pragma once
// The file-transfer window's questions. Before a file or a directory is deleted: a red
// warning, the path, "This is irreversible!" and, for the files of a directory, the box
// that answers the rest the same way. Before a transfer overwrites a file: the path,
// whether both files are the same, and the box that answers the rest of the send.
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/msgbox.hpp"

namespace ui_models {

// What the file-transfer window's questions share: a title, the path concerned, the
// "Do this for all conflicts" box when offered, and the buttons.
class FileQuestionModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString text MEMBER text CONSTANT)
  Q_PROPERTY(QString checkLabel MEMBER checkLabel CONSTANT)
  Q_PROPERTY(bool showCheckbox MEMBER showCheckbox CONSTANT)
  Q_PROPERTY(bool checked READ checked NOTIFY checkedChanged)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  QString title, text, checkLabel;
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

class RemoveDialogModel : public FileQuestionModel {
  Q_OBJECT
  Q_PROPERTY(QString warning MEMBER warning CONSTANT)
 public:
  QString warning;
};

// The question before a transfer overwrites a file that exists: the bold question, the
// path, and the tip when both files are the same. Cancel, Skip and OK.
class OverwriteDialogModel : public FileQuestionModel {
  Q_OBJECT
  Q_PROPERTY(QString question MEMBER question CONSTANT)
  Q_PROPERTY(QString identicalTip MEMBER identicalTip CONSTANT)
  Q_PROPERTY(bool identical MEMBER identical CONSTANT)
 public:
  QString question, identicalTip;
  bool identical = false;
};

}  // namespace ui_models
