#pragma once
// The shell's first page: whether this computer is being controlled, this device's ID and
// one-time password (only while a user is signed in), the sign-in prompt otherwise, and a
// row of quick actions; the home page's notices below its card.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class ServerModel;
}

namespace ui_shell {

class ShellModel;

// The hero's value as shown: for an ID, all spaces removed and one inserted before every
// character whose distance from the end is a multiple of three; other values unchanged;
// an empty result is an em dash.
QString vqk_hero_shown(const QString& value, bool is_id);

// One cell of an action bar (`VqkAction`) as the view reads it: {"key", "icon", "label"},
// the label the window's language picks of the pair.
QVariantMap vqk_action(ui_core::WindowContext& w, const char* key, const char* icon, const char* zh, const char* en);

// The banner's line for a count above zero.
QString vqk_controlled_text(ui_core::WindowContext& w, std::int64_t count);

class VqkDevicePage : public QObject {
  Q_OBJECT
  // "controlled", "idle" (signed in) or "signIn".
  Q_PROPERTY(QString hero READ hero NOTIFY changed)
  Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY changed)
  Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
  Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
  Q_PROPERTY(QString idShown READ idShown NOTIFY changed)
  Q_PROPERTY(QString passwordShown READ passwordShown NOTIFY changed)
  Q_PROPERTY(QVariantList actions READ actions NOTIFY changed)
 public:
  // Action keys of the bar.
  static constexpr const char* kCopyId = "copyId";
  static constexpr const char* kNewPassword = "newPassword";
  static constexpr const char* kSecurity = "security";
  static constexpr const char* kNetwork = "network";
  static constexpr const char* kMore = "more";

  VqkDevicePage(ui_core::WindowContext& w, ShellModel& shell, std::shared_ptr<ui_core::ObservableText> user_name);
  ~VqkDevicePage() override;

  QString hero() const;
  bool bannerVisible() const;
  QString bannerText() const;
  // Empty while the start of control is not known.
  const QString& elapsedText() const { return elapsed_; }
  QString idShown() const;
  QString passwordShown() const;
  // {"key", "icon", "label"} each, the More cell last.
  QVariantList actions() const;

  Q_INVOKABLE void runAction(const QString& key);
  // The hero fields: their value without spaces to the clipboard.
  Q_INVOKABLE void copyHeroId();
  Q_INVOKABLE void copyHeroPassword();
  Q_INVOKABLE void disconnectAll();
  Q_INVOKABLE void showControlWindow();
  Q_INVOKABLE void signIn();

  // The sign-in dialog, on the window's dialog manager.
  std::function<void()> loginDialog;

 signals:
  void changed();
  void elapsedChanged();

 private:
  bool signed_in() const { return !user_name_->value().isEmpty(); }
  void follow_status();
  void tick_elapsed();

  ui_core::WindowContext& w_;
  ShellModel& shell_;
  ui_models::ServerModel& server_;
  std::shared_ptr<ui_core::ObservableText> user_name_;
  QString elapsed_;
  std::unique_ptr<ui_core::Timer> elapsed_timer_;
};

}  // namespace ui_shell
