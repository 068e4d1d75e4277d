/*
 * Registers the automation page's QML types once per process, however often it is asked to.
 */
#include "ui_automation/automation_module.hpp"

extern void qml_register_types_Quillon_Automation();

namespace ui_automation {

void register_automation_module() {
  static const bool registered = [] {
    qml_register_types_Quillon_Automation();
    return true;
  }();
  (void)registered;
}

}  // namespace ui_automation
