#pragma once

namespace ui_peers {

// Registers QML module Quillon.Peers in the process, once.
void register_peers_module();

}  // namespace ui_peers
