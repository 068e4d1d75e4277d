#pragma once
// A settings row drawn by a view of its own over a control object: the sliders of the
// Display tab, the Printer tab's install line.
#include <QObject>
#include <QUrl>

#include <memory>

#include "../controls/controls.hpp"

namespace ui_settings {

// A row drawn by a view of its own (a QML file of this module) over `control`.
class ControlRow : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(QUrl view READ view CONSTANT)
  Q_PROPERTY(QObject* control READ control CONSTANT)
 public:
  ControlRow(QString id, QString view, std::unique_ptr<QObject> control);
  QUrl view() const { return view_; }
  QObject* control() const { return control_.get(); }

 private:
  QUrl view_;
  std::unique_ptr<QObject> control_;
};

// A note in small print (wrapped), or an error in its place, in red, while there is one.
class SettingsNote : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text MEMBER text CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY changed)
 public:
  explicit SettingsNote(QString t, QString e = {}) : text(std::move(t)), error_(std::move(e)) {}
  const QString& error() const { return error_; }
  void setError(const QString& e) {
    error_ = e;
    emit changed();
  }
  const QString text;

 signals:
  void changed();

 private:
  QString error_;
};
// Adds a note row named `id` to `card`.
SettingsNote& add_note(SettingsCard& card, const QString& id, QString text, QString error = {});

}  // namespace ui_settings
