#pragma once

namespace ui_shell {

// Makes the Quillon.Shell types known to QML and installs the account hooks of the
// windows made from then on; idempotent, window thread.
void register_shell_module();

}  // namespace ui_shell
