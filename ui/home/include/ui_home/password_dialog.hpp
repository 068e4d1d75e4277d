#pragma once
// The permanent password dialog: set, change or remove the password that opens this device
// besides the one-time one. The new password meets four rules, is typed twice and is
// stored by the core.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_home {

class SetPasswordModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString passwordLabel MEMBER password_label CONSTANT)
  Q_PROPERTY(QString confirmationLabel MEMBER confirmation_label CONSTANT)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
  Q_PROPERTY(QString confirmError READ confirmError NOTIFY changed)
  Q_PROPERTY(QString passwordTip MEMBER password_tip CONSTANT)
  Q_PROPERTY(int maxLength MEMBER max_length CONSTANT)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
  Q_PROPERTY(bool product MEMBER product CONSTANT)
  Q_PROPERTY(QObject* strength READ strength CONSTANT)
  // One {"name", "met", "text", "fill"} per rule, in rule order.
  Q_PROPERTY(QVariantList ruleTags READ ruleTags NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  // The tag colours of a met and an unmet rule.
  static constexpr QRgb kMetText = 0xFF0A9471, kMetFill = 0xFFD0F7ED;
  static constexpr QRgb kUnmetText = 0xFFC6569D, kUnmetFill = 0xFFF7CDE8;

  SetPasswordModel(ui_core::WindowContext& w, std::function<void()> notEmptyCallback);

  const QString& password() const { return password_; }
  void setPassword(const QString& text);
  const QString& confirmation() const { return confirmation_; }
  void setConfirmation(const QString& text);
  const QString& passwordError() const { return password_error_; }
  const QString& confirmError() const { return confirm_error_; }
  bool canSubmit() const { return can_submit_; }
  bool localPasswordSet() const { return local_set_; }
  QObject* strength() { return &strength_; }
  QVariantList ruleTags() const;
  QList<QObject*> buttons() const;

  // OK (and Enter): completes once the core answered, at once when nothing is asked.
  Q_INVOKABLE void submit();
  Q_INVOKABLE void remove();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }
  // The core's answer is being waited for.
  bool waiting() const { return waiting_; }

  QString title, password_label, confirmation_label, password_tip;
  int max_length = 0;
  bool product = false;

 signals:
  void changed();

 private:
  void store(const QString& password, bool run_callback);
  void close();
  QString prompt(const QString& text) const;

  ui_core::WindowContext& w_;
  std::function<void()> not_empty_;
  std::vector<ui_core::ValidationRule> rules_;
  ui_core::StrengthModel strength_;
  QString password_, confirmation_, strength_text_, password_error_, confirm_error_;
  bool can_submit_ = false, local_set_ = false, waiting_ = false;
  std::unique_ptr<ui_core::DialogButtonModel> cancel_, remove_, ok_;
  QPointer<ui_core::Dialog> dialog_;
};

// One {"name", "met", "text", "fill"} per rule, in rule order, in the tag colours above.
QVariantList rule_tags(const std::vector<ui_core::ValidationRule>& rules, const QString& text);

// Shows the dialog on the window's dialog manager; `notEmptyCallback` runs once a
// non-empty password has been stored.
void setPasswordDialog(ui_core::WindowContext& w, std::function<void()> notEmptyCallback = {});

}  // namespace ui_home
