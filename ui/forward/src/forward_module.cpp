#include "ui_forward/forward_module.hpp"

extern void qml_register_types_Quillon_Forward();

namespace ui_forward {

void register_forward_module() {
  static const bool registered = [] {
    qml_register_types_Quillon_Forward();
    return true;
  }();
  (void)registered;
}

}  // namespace ui_forward
