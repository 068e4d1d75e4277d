#pragma once

namespace ui_terminal {

// Registers QML module Quillon.Terminal in the process, once.
void register_terminal_module();

}  // namespace ui_terminal
