#include "ui_peers/peers_module.hpp"

extern void qml_register_types_Quillon_Peers();

namespace ui_peers {

void register_peers_module() {
  static const bool registered = [] {
    qml_register_types_Quillon_Peers();
    return true;
  }();
  (void)registered;
}

}  // namespace ui_peers
