#pragma once
// Showing another display of the peer in the tab the session already has, or in a window
// of its own.
#include <QFuture>
#include <QRectF>
#include <QString>

#include <optional>

namespace ui_models {

class FFI;
struct PeerInfo;

// Switches the session to `display` (-1: every display). With `recordSelection` it is the
// user's choice, which a pending restore after a reconnection would otherwise overrule.
// A display the peer does not have is ignored (logged).
void openMonitorInTheSameTab(int display, FFI& ffi, const PeerInfo& pi, bool recordSelection = true,
                             bool updateCursorPos = true);

// Asks the main window to show `display` of peer `id` (-1: all of them) in a window of its
// own, on the local screen `screenRect` when given. Nothing outside a session window.
QFuture<void> openMonitorInNewTabOrWindow(FFI& ffi, int display, const QString& id, const PeerInfo& pi,
                                          std::optional<QRectF> screenRect = {});

}  // namespace ui_models
