#pragma once
// The rows every settings tab is made of: the option check box over one boolean option,
// radios, buttons, the settings count-down button, drop-downs, number fields, check rows
// with their own action, and the titled card around them. Each is a state the views draw
// in either look by its `kind`; every write first asks the tab's gate (locked tab, dimmed
// or blocked page: refused).
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/controls.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_settings {

// May the tab write now.
using WriteGate = std::function<bool()>;

class SettingsRow : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString kind READ kind CONSTANT)
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(QString tip READ tip CONSTANT)
  Q_PROPERTY(int indent READ indent CONSTANT)
 public:
  SettingsRow(QString kind, QString label) : kind_(std::move(kind)), label_(std::move(label)) {}
  const QString& kind() const { return kind_; }
  virtual QString label() const { return label_; }
  const QString& tip() const { return tip_; }
  int indent() const { return indent_; }
  SettingsRow& withTip(QString tip) {
    tip_ = std::move(tip);
    return *this;
  }
  SettingsRow& withIndent(int indent) {
    indent_ = indent;
    return *this;
  }
 signals:
  void changed();

 protected:
  QString kind_, label_, tip_;
  int indent_ = 0;
};

// One boolean option: read at build, the fixed flag taken once; a change awaits the write,
// re-reads the store and shows what it holds.
class OptionCheckBox : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(bool value READ value NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool greyed READ greyed NOTIFY changed)
  Q_PROPERTY(QString key READ key CONSTANT)
 public:
  struct Options {
    bool enabled = true;
    std::optional<bool> fakeValue;
    bool isServer = true;
    std::function<bool()> optGetter;
    std::function<QFuture<void>(const QString& key, bool value)> optSetter;
    bool reverse = false;
    std::function<void(bool stored)> update;
  };
  // `label` translated already.
  OptionCheckBox(ui_core::WindowContext& w, QString label, QString key, Options options, WriteGate gate);
  bool value() const { return shown_; }
  bool active() const { return enabled_ && !fixed_; }
  bool greyed() const { return !enabled_; }
  bool fixed() const { return fixed_; }
  const QString& key() const { return key_; }
  // A tap or the box: the negation of the shown value.
  Q_INVOKABLE void toggle() { (void)change(!shown_); }
  // Done once the write and the re-read are (at once when refused).
  QFuture<void> change(std::optional<bool> value);

 private:
  bool read();
  QPointer<ui_core::WindowContext> w_;
  QString key_;
  Options o_;
  WriteGate gate_;
  bool enabled_, fixed_, shown_;
};

// A row whose check box has its own action (a dialog, a model's switch).
class CheckRow : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(bool value READ value NOTIFY changed)
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool greyed READ greyed NOTIFY changed)
  Q_PROPERTY(bool warning READ warning NOTIFY changed)
 public:
  CheckRow(QString label, bool value, bool active, bool greyed, std::function<void()> tap, WriteGate gate)
      : SettingsRow(QStringLiteral("check"), std::move(label)),
        value_(value), active_(active), greyed_(greyed), tap_(std::move(tap)), gate_(std::move(gate)) {}
  bool value() const { return value_; }
  bool active() const { return active_; }
  bool greyed() const { return greyed_; }
  bool warning() const { return warning_ && value_; }
  void set(bool value) {
    value_ = value;
    emit changed();
  }
  void setWarning(bool on) {
    warning_ = on;
    emit changed();
  }
  // The box (while active) or the row.
  Q_INVOKABLE void tap() {
    if (tap_ && (!gate_ || gate_())) tap_();
  }
  Q_INVOKABLE void box() {
    if (active_) tap();
  }

 private:
  bool value_, active_, greyed_, warning_ = false;
  std::function<void()> tap_;
  WriteGate gate_;
};

// One choice of a group; without a handler it is greyed and ignores taps.
class RadioRow : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(bool selected READ selected NOTIFY changed)
  Q_PROPERTY(bool active READ active CONSTANT)
 public:
  RadioRow(QString label, bool selected, std::function<void()> pick, WriteGate gate)
      : SettingsRow(QStringLiteral("radio"), std::move(label)),
        selected_(selected), pick_(std::move(pick)), gate_(std::move(gate)) {}
  bool selected() const { return selected_; }
  bool active() const { return pick_ != nullptr; }
  Q_INVOKABLE void pick() {
    if (pick_ && (!gate_ || gate_())) pick_();
  }

 private:
  bool selected_;
  std::function<void()> pick_;
  WriteGate gate_;
};

// A button row; inactive without a press.
class ButtonRow : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool danger MEMBER danger CONSTANT)
 public:
  ButtonRow(QString label, std::function<void()> press, WriteGate gate, bool enabled = true)
      : SettingsRow(QStringLiteral("button"), std::move(label)),
        press_(std::move(press)), gate_(std::move(gate)), enabled_(enabled) {}
  bool active() const { return enabled_ && press_ != nullptr; }
  void setEnabled(bool on) {
    enabled_ = on;
    emit changed();
  }
  void setLabel(QString label) {
    label_ = std::move(label);
    emit changed();
  }
  Q_INVOKABLE void press() {
    if (active() && (!gate_ || gate_())) press_();
  }
  bool danger = false;

 private:
  std::function<void()> press_;
  WriteGate gate_;
  bool enabled_;
};

// The settings count-down button: idle it shows its text and a press runs the action and
// counts `seconds` down once a second ("5 s" … "0 s"); it is idle again one tick after 0.
class SettingsCountDownButton : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(bool active READ active NOTIFY changed)
 public:
  SettingsCountDownButton(ui_core::TimerFactory& timers, QString text, int seconds, std::function<void()> press,
                          WriteGate gate)
      : SettingsRow(QStringLiteral("countdown"), std::move(text)),
        timers_(timers), seconds_(seconds), press_(std::move(press)), gate_(std::move(gate)) {}
  QString label() const override;
  bool active() const { return !counting_ && press_ != nullptr; }
  bool counting() const { return counting_; }
  Q_INVOKABLE void press();

 private:
  ui_core::TimerFactory& timers_;
  int seconds_;
  std::function<void()> press_;
  WriteGate gate_;
  bool counting_ = false;
  int count_ = 0;
  std::unique_ptr<ui_core::Timer> timer_;
};

// A drop-down row over the shared ComboBox; picks pass the gate first.
class ComboRow : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(QObject* box READ box CONSTANT)
 public:
  ComboRow(QString label, QStringList keys, QStringList values, const QString& initial,
           std::function<void(const QString&)> onChanged, bool enabled, WriteGate gate);
  QObject* box() const { return box_.get(); }
  ui_core::ComboBox& combo() { return *box_; }

 private:
  std::unique_ptr<ui_core::ComboBox> box_;
};

// A number of 0 to 65535 without leading zeros (or nothing), applied by its button.
bool accepted_port_text(const QString& text);
class NumberRow : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString hint READ hint CONSTANT)
  Q_PROPERTY(bool active READ active CONSTANT)
  Q_PROPERTY(bool applyActive READ applyActive NOTIFY changed)
 public:
  NumberRow(QString label, QString hint, QString text, bool active, std::function<QFuture<void>(const QString&)> apply,
            WriteGate gate)
      : SettingsRow(QStringLiteral("number"), std::move(label)),
        hint_(std::move(hint)), text_(std::move(text)), active_(active), apply_(std::move(apply)), gate_(std::move(gate)) {}
  const QString& text() const { return text_; }
  const QString& hint() const { return hint_; }
  bool active() const { return active_; }
  bool applyActive() const { return active_ && edited_; }
  // An edit the filter refuses leaves the text as it was (false).
  Q_INVOKABLE bool edit(const QString& text);
  Q_INVOKABLE void apply();

 private:
  QString hint_, text_;
  bool active_, edited_ = false;
  std::function<QFuture<void>(const QString&)> apply_;
  WriteGate gate_;
};

// A label and a text, the text a link when it opens something.
class TextRow : public SettingsRow {
  Q_OBJECT
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(bool link READ link CONSTANT)
 public:
  TextRow(QString label, QString text, std::function<void()> open)
      : SettingsRow(QStringLiteral("text"), std::move(label)), text_(std::move(text)), open_(std::move(open)) {}
  const QString& text() const { return text_; }
  bool link() const { return open_ != nullptr; }
  Q_INVOKABLE void open() {
    if (open_) open_();
  }

 private:
  QString text_;
  std::function<void()> open_;
};

// A titled group of rows; it owns them.
class SettingsCard : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QList<QObject*> rows READ rows NOTIFY rowsChanged)
 public:
  SettingsCard(QString id, QString title) : title_(std::move(title)) { setObjectName(id); }
  const QString& title() const { return title_; }
  QList<QObject*> rows() const;
  template <class T, class... A>
  T& add(A&&... args) {
    auto row = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *row;
    ref.setParent(this);
    rows_.push_back(&ref);
    row.release();
    emit rowsChanged();
    return ref;
  }
  // The row of `label` or `key`; null when none.
  SettingsRow* row(const QString& label_or_key) const;

 signals:
  void rowsChanged();

 private:
  QString title_;
  std::vector<SettingsRow*> rows_;
};

}  // namespace ui_settings
