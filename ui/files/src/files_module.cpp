#include "ui_files/files_module.hpp"

#include "ui_remote/image_view.hpp"

extern void qml_register_types_Quillon_Files();

namespace ui_files {

void register_files_module() {
  static const bool registered = [] {
    ui_remote::register_remote_module();
    qml_register_types_Quillon_Files();
    return true;
  }();
  (void)registered;
}

}  // namespace ui_files
