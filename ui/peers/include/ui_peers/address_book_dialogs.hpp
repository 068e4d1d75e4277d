#pragma once
// The address book's small dialogs and menus: "Add ID" and "Add Tag" of the tag panel, a
// chip's menu (rename, colour, delete) with its colour picker, and the chip-based
// "Edit Tag" of the peer cards. Each is shown on the window's dialog manager and reaches
// the books only through AbModel; a result that comes after the dialog or the model went
// is dropped.
#include <QColor>
#include <QFuture>
#include <QObject>
#include <QQuickItem>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"
#include "ui_remote/menu_entry_base.hpp"

namespace ui_core {
class Dialog;
class WindowContext;
}  // namespace ui_core

namespace ui_peers {

class AbModel;

// The menus of the address book: the product look's card when the product UI is on.
void showAbMenu(ui_core::WindowContext& w, QQuickItem& item, const ui_remote::MenuEntries& entries, QPointF at);

// A new tag name as it will be submitted (trimmed): empty, or another tag's name.
std::optional<QString> tagRenameError(const QString& name, const QString& current, const QStringList& tags,
                                      const std::function<QString(const QString&)>& translate);
// Rename, Change Color, Delete of the chip `name`.
ui_remote::MenuEntries tagChipMenu(ui_core::WindowContext& w, AbModel& model, const QString& name);

// "Add Tag": the names of a text split at every run of blanks, line breaks, commas and
// semicolons; and the reserved name among them ("Untagged", then its translation), if any.
QStringList splitTagNames(const QString& text);
std::optional<QString> reservedTagName(const QStringList& names, const QString& translatedUntagged);

// What the dialogs share: their buttons, in-progress flag and close.
class AbDialogBase : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  AbDialogBase(ui_core::WindowContext& w, QString title);
  bool inProgress() const { return in_progress_; }
  QList<QObject*> buttons() const { return {cancel_.get(), ok_.get()}; }
  void attach(ui_core::Dialog& d);
  Q_INVOKABLE virtual void submit() = 0;
  Q_INVOKABLE void cancel() { close(); }
  QString title;

 signals:
  void changed();

 protected:
  void close();
  void setInProgress(bool on);
  ui_core::WindowContext& w_;

 private:
  QPointer<ui_core::Dialog> dialog_;
  bool in_progress_ = false;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, ok_;
};

class AbAddIdDialog : public AbDialogBase {
  Q_OBJECT
  Q_PROPERTY(QObject* id READ idField CONSTANT)
  Q_PROPERTY(QString idError READ idError NOTIFY changed)
  Q_PROPERTY(QString alias MEMBER alias NOTIFY changed)
  Q_PROPERTY(QString password MEMBER password NOTIFY changed)
  Q_PROPERTY(QString note MEMBER note NOTIFY changed)
  Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
  Q_PROPERTY(bool takesPassword MEMBER takes_password CONSTANT)
  Q_PROPERTY(QVariantList tagChips READ tagChips NOTIFY changed)
  Q_PROPERTY(QVariantMap texts MEMBER texts CONSTANT)
 public:
  static constexpr int kMaxNote = 300;
  AbAddIdDialog(ui_core::WindowContext& w, AbModel& model);
  QObject* idField() { return &id_; }
  void setIdText(const QString& text) { id_.edited(text, static_cast<int>(text.size())); }
  QString idError() const { return id_error_; }
  bool passwordVisible() const { return password_visible_; }
  QVariantList tagChips() const;
  QStringList chosenTags() const { return chosen_; }
  Q_INVOKABLE void togglePassword();
  Q_INVOKABLE void tapTag(const QString& name);
  void submit() override;

  QString alias, password, note;
  bool takes_password = false;
  QVariantMap texts;

 private:
  QPointer<AbModel> model_;
  ui_core::IDTextEditingController id_;
  QStringList tag_choices_, chosen_;
  QString id_error_;
  bool password_visible_ = false;
};

class AbAddTagDialog : public AbDialogBase {
  Q_OBJECT
  Q_PROPERTY(QString text MEMBER text NOTIFY changed)
  Q_PROPERTY(QString explanation MEMBER explanation CONSTANT)
 public:
  AbAddTagDialog(ui_core::WindowContext& w, AbModel& model);
  void submit() override;
  QString text, explanation;

 private:
  QPointer<AbModel> model_;
};

// The chips of the current book's tags; the chosen ones filled with their colours.
class EditAbTagDialog : public AbDialogBase {
  Q_OBJECT
  Q_PROPERTY(QVariantList tagChips READ tagChips NOTIFY changed)
 public:
  EditAbTagDialog(ui_core::WindowContext& w, AbModel& model, QStringList tags,
                  std::function<QFuture<void>(const QStringList&)> submit);
  QVariantList tagChips() const;
  QStringList selection() const { return selection_; }
  Q_INVOKABLE void tapTag(const QString& name);
  void submit() override;

 private:
  QPointer<AbModel> model_;
  QStringList book_tags_, selection_;
  std::function<QFuture<void>(const QStringList&)> on_submit_;
  bool submitted_ = false;
};

// The colour picker: a palette of primary colours and a hue-saturation-value wheel, both
// on one colour; OK hands it on, Cancel changes nothing.
class TagColorDialog : public AbDialogBase {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(QVariantList primaries READ primaries CONSTANT)
  Q_PROPERTY(QString primaryTitle MEMBER primary_title CONSTANT)
  Q_PROPERTY(QString hsvTitle MEMBER hsv_title CONSTANT)
  // 0: the palette, 1: the wheel.
  Q_PROPERTY(int page MEMBER page NOTIFY changed)
 public:
  TagColorDialog(ui_core::WindowContext& w, QColor start, std::function<void(QColor)> chosen);
  QColor color() const { return color_; }
  void setColor(const QColor& c);
  static QVariantList primaries();
  void submit() override;
  QString primary_title, hsv_title;
  int page = 0;

 private:
  QColor color_;
  std::function<void(QColor)> chosen_;
};

void addIdToCurrentAb(ui_core::WindowContext& w, AbModel& model);
void abAddTag(ui_core::WindowContext& w, AbModel& model);
// `tags`: the peer's tags (none for several peers); `submit` is awaited with the choice.
void editAbTagDialog(ui_core::WindowContext& w, AbModel& model, const QStringList& tags,
                     std::function<QFuture<void>(const QStringList&)> submit);
// `chosen` runs with the colour OK was pressed on.
void tagColorDialog(ui_core::WindowContext& w, QColor start, std::function<void(QColor)> chosen);

}  // namespace ui_peers
