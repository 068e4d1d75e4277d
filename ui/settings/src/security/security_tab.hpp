#pragma once
// The Security tab: locked on an installed app until the unlock PIN or the administrator
// check; the permissions by access mode, the password card over the server model, the 2FA
// card, the ID card and the further protections.
#include <QString>

#include <memory>
#include <vector>

#include "../controls/tab_state.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_models {
class ServerModel;
}

namespace ui_settings {

enum class AccessMode { custom, full, view };
// "full" and "view"; anything else is custom.
AccessMode access_mode_of(const QString& option);
// The permission rows shown for a mode: the key and the value the box is forced to
// (none in custom mode).
struct PermissionRow {
  QString label, key;
  std::optional<bool> fake;
};
std::vector<PermissionRow> permission_rows(AccessMode mode, bool privacy_modes);
// An option that is empty or "," holds no whitelist.
bool whitelist_in_use(const QString& option);

class SecurityTabState : public SettingsTabState {
  Q_OBJECT
 public:
  explicit SecurityTabState(SettingsPageState& page);

  // The 2FA card's actions.
  void onChanged(bool wanted);
  void onChangedBot(bool wanted);
  void update();
  void updateBot();
  bool tfa() const { return tfa_; }
  bool bot() const { return bot_; }

 protected:
  void build(std::vector<std::unique_ptr<SettingsCard>>& cards) override;

 private:
  void permissions(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void password(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void tfaCard(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void changeId(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void more(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void numberRow(SettingsCard& c, const char* switch_key, const char* value_key, const char* label, const char* hint);
  void whitelistRow(SettingsCard& c, const char* key, const char* label, const char* tip, bool ip);
  OptionCheckBox& option(SettingsCard& c, const QString& label, const QString& key, OptionCheckBox::Options o = {});
  QString serverFacts() const;

  ui_models::ServerModel* server_ = nullptr;
  QString server_facts_;
  bool tfa_ = false, bot_ = false;
};

std::unique_ptr<QObject> make_security_tab(SettingsPageState& page);

}  // namespace ui_settings
