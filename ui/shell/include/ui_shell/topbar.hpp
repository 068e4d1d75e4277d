#pragma once
// The bar across the top of the shell's content: the online pill, the device's name, the
// more menu, the account (or the sign-in button) and the settings button.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

#include "ui_core/shared_state.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_shell {

class ShellModel;

// The monogram of a user name: its first user-perceived character upper-cased; "?" for
// an empty name.
QString vqk_monogram(const QString& user_name);

// Copies the own ID field's text unchanged (grouped, or the placeholder before the ID is
// known) and says so.
void vqk_copy_id_field(ui_core::WindowContext& w);

class VqkTopbar : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY userChanged)
  Q_PROPERTY(QString userName READ userName NOTIFY userChanged)
  Q_PROPERTY(QString monogram READ monogram NOTIFY userChanged)
  Q_PROPERTY(bool accountsEnabled READ accountsEnabled CONSTANT)
  Q_PROPERTY(QVariantList moreEntries READ moreEntries NOTIFY userChanged)
  Q_PROPERTY(QVariantList accountEntries READ accountEntries CONSTANT)
 public:
  // More-menu values.
  static constexpr int kCopyId = 0, kRefreshPassword = 1, kSettings = 2;
  // Account-menu values.
  static constexpr int kLogOut = 0, kChangePassword = 1, kBindEmail = 2;

  VqkTopbar(ui_core::WindowContext& w, ShellModel& shell, std::shared_ptr<ui_core::ObservableText> user_name);

  bool signedIn() const { return !user_name_->value().isEmpty(); }
  const QString& userName() const { return user_name_->value(); }
  QString monogram() const { return vqk_monogram(user_name_->value()); }
  bool accountsEnabled() const { return accounts_enabled_; }
  // {"value", "label"} each; a divider is {"divider": true}.
  QVariantList moreEntries() const;
  // {"value", "label", "destructive"} each, after the header and its divider.
  QVariantList accountEntries() const;

  Q_INVOKABLE void chooseMore(int value);
  Q_INVOKABLE void chooseAccount(int value);
  Q_INVOKABLE void openSettings();
  Q_INVOKABLE void signIn();

  // The account's dialogs, on the window's dialog manager.
  std::function<void()> loginDialog, changePasswordDialog, bindEmailDialog, logOutConfirmDialog;

 signals:
  void userChanged();

 private:
  ui_core::WindowContext& w_;
  ShellModel& shell_;
  std::shared_ptr<ui_core::ObservableText> user_name_;
  bool accounts_enabled_ = true;
};

}  // namespace ui_shell
