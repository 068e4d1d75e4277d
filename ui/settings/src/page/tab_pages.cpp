// The tabs' table: each tab's label, icons, view and the maker of its state. Each tab's
// state lives in its own folder of src/ and its view in qml/; a tab whose view is
// SettingsEmptyPage.qml has none yet.
#include <memory>

#include "ui_settings/settings_page.hpp"

namespace ui_settings {

// The makers of the tabs' states, one per folder.
// general/
std::unique_ptr<QObject> make_general_tab(SettingsPageState& page);
// security/
std::unique_ptr<QObject> make_security_tab(SettingsPageState& page);
// network/
// display/
// account/
// printer/
// about/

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
       QStringLiteral("SettingsEmptyPage.qml"), {}},
      // display/
      {QStringLiteral("display"), QStringLiteral("Display"), QStringLiteral("desktop-windows"),
       QStringLiteral("brightness"), QStringLiteral("SettingsEmptyPage.qml"), {}},
      // account/
      {QStringLiteral("account"), QStringLiteral("Account"), QStringLiteral("person"),
       QStringLiteral("person-circle"), QStringLiteral("SettingsEmptyPage.qml"), {}},
      // printer/
      {QStringLiteral("printer"), QStringLiteral("Printer"), QStringLiteral("print"), QStringLiteral("printer"),
       QStringLiteral("SettingsEmptyPage.qml"), {}},
      // about/
      {QStringLiteral("about"), QStringLiteral("About"), QStringLiteral("info"), QStringLiteral("info"),
       QStringLiteral("SettingsEmptyPage.qml"), {}},
  };
  return pages;
}

}  // namespace ui_settings
