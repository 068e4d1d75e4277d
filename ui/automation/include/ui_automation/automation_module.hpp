#pragma once
// The automation pages' QML module, Quillon.Automation.

namespace ui_automation {

// Registers the module once per process; every view that shows an automation page (the
// shell, the settings window) calls it before loading one.
void register_automation_module();

}  // namespace ui_automation
