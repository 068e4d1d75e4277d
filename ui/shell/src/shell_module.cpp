#include "ui_shell/shell_module.hpp"

#include "ui_automation/automation_module.hpp"
#include "ui_settings/settings_page.hpp"
#include "ui_shell/account.hpp"

extern void qml_register_types_Quillon_Shell();

namespace ui_shell {

void register_shell_module() {
  static const bool registered = [] {
    ui_automation::register_automation_module();
    ui_settings::register_settings_module();
    qml_register_types_Quillon_Shell();
    install_account_hooks();
    return true;
  }();
  (void)registered;
}

}  // namespace ui_shell
