#pragma once

namespace ui_files {

// Registers QML module Quillon.Files (and the Quillon.Remote it uses) in the process, once.
void register_files_module();

}  // namespace ui_files
