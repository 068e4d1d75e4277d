// The tabs' table: each tab's label, icons, view and the maker of its state. Each tab's
// state lives in its own folder of src/ and its view in qml/; a tab whose view is
// SettingsEmptyPage.qml has none yet.
#include <memory>

#include "ui_settings/account.hpp"
#include "ui_settings/settings_page.hpp"

namespace ui_settings {

// The makers of the tabs' states, one per folder.
// general/
std::unique_ptr<QObject> make_general_tab(SettingsPageState& page);
// security/
std::unique_ptr<QObject> make_security_tab(SettingsPageState& page);
// network/
std::unique_ptr<QObject> make_network_tab(SettingsPageState& page);
// display/
std::unique_ptr<QObject> make_display_tab(SettingsPageState& page);
// account/
// printer/
std::unique_ptr<QObject> make_printer_tab(SettingsPageState& page);
// about/
std::unique_ptr<QObject> make_about_tab(SettingsPageState& page);

const std::vector<TabPage>& tab_pages() {
  static const std::vector<TabPage> pages{
      // general/
      {QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("settings"), QStringLiteral("gear"),
       QStringLiteral("SettingsCardsPage.qml"), &make_general_tab},
      // security/
      {QStringLiteral("safety"), QStringLiteral("Security"), QStringLiteral("enhanced-encryption"),
       QStringLiteral("hand-raised"), QStringLiteral("SettingsCardsPage.qml"), &make_security_tab},
      // network/
      {QStringLiteral("network"), QStringLiteral("Network"), QStringLiteral("link"), QStringLiteral("wifi"),
       QStringLiteral("NetworkTabPage.qml"), &make_network_tab},
      // display/
      {QStringLiteral("display"), QStringLiteral("Display"), QStringLiteral("desktop-windows"),
       QStringLiteral("brightness"), QStringLiteral("SettingsCardsPage.qml"), &make_display_tab},
      // account/
      {QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("person"),
       QStringLiteral("person-circle"), QStringLiteral("SettingsAccountPage.qml"),
       [](SettingsPageState& page) { return std::make_unique<AccountTabState>(*page.window()); }},
      // printer/
      {QStringLiteral("printer"), QStringLiteral("Printer"), QStringLiteral("print"), QStringLiteral("printer"),
       QStringLiteral("SettingsCardsPage.qml"), &make_printer_tab},
      // about/
      {QStringLiteral("about"), QStringLiteral("About"), QStringLiteral("info"), QStringLiteral("info"),
       QStringLiteral("AboutTabPage.qml"), &make_about_tab},
  };
  return pages;
}

}  // namespace ui_settings
