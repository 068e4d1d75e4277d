#pragma once

namespace ui_forward {

// Registers QML module Quillon.Forward in the process, once.
void register_forward_module();

}  // namespace ui_forward
