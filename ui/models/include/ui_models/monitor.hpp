#pragma once
// Showing another display of the peer in the tab the session already has.
namespace ui_models {

class FFI;
struct PeerInfo;

// Switches the session to `display` (-1: every display). With `recordSelection` it is the
// user's choice, which a pending restore after a reconnection would otherwise overrule.
// A display the peer does not have is ignored (logged).
void openMonitorInTheSameTab(int display, FFI& ffi, const PeerInfo& pi, bool recordSelection = true,
                             bool updateCursorPos = true);

}  // namespace ui_models
