#pragma once

namespace ui_shell {

// Makes the Quillon.Shell types known to QML; idempotent, window thread.
void register_shell_module();

}  // namespace ui_shell
