/*
 * Registers the terminal's QML types on the first call and does nothing on later ones.
 */
#include "ui_terminal/terminal_module.hpp"

extern void qml_register_types_Quillon_Terminal();

namespace ui_terminal {

void register_terminal_module() {
  static const bool registered = [] {
    qml_register_types_Quillon_Terminal();
    return true;
  }();
  (void)registered;
}

}  // namespace ui_terminal
