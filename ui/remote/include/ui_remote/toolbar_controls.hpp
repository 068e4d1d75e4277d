#pragma once
// The control menu's list: elevation, the OS password, typing the clipboard, forgetting
// the Wayland keyboard consent, other session kinds to the same peer, the audit note,
// Ctrl+Alt+Del, restart, lock, blocking the peer's input, switching sides, refreshing the
// video and taking a screenshot, each offered as the session's peer and permissions allow.
// The actions find the session by its ID in the window when they run. Window thread.
#include <QFuture>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>

#include "ui_core/uni_links.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_actions.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_core {
class OverlayDialogManager;
class WindowContext;
}  // namespace ui_core

namespace ui_remote {

// What the actions reach beyond the session: the window, and the main window for opening
// another session kind and for telling it about a sign-in (unset: nothing is asked).
struct ControlMenuContext {
  ui_core::WindowContext& w;
  std::function<QFuture<void>(const ui_core::ConnectArgs&)> connect;
  std::function<void(const QString& method, const QString& arg)> callMain;
};

// The clipboard is typed on the peer only up to this many bytes of UTF-8; a longer text
// is refused whole rather than cut.
inline constexpr std::size_t kMaxClipboardKeystrokes = 64 * 1024;

TextMenus toolbarControls(const SessionSnapshot& s, BridgeReads& reads, const ControlMenuContext& c);

struct ToolbarSlotContext;
// The control button's list, built afresh from its session each time the drop-down opens;
// the main window is reached through the toolbar's page.
std::function<TextMenus()> toolbarControlItems(const ToolbarSlotContext& context);


// "OS Password": types the stored password, or opens the dialog at login when none is stored.
void handleOsPasswordAction(ui_core::WindowContext& w, const QUuid& sessionId, ui_core::OverlayDialogManager& dialogs);
// Its pencil: the dialog with the stored password, which is not typed.
void handleOsPasswordEditIcon(ui_core::WindowContext& w, const QUuid& sessionId,
                              ui_core::OverlayDialogManager& dialogs);
// Types the local clipboard's text on the peer: nothing when empty, a "Failed" toast and
// nothing sent when longer than kMaxClipboardKeystrokes. The text is never logged.
QFuture<void> sendClipboardKeystrokes(ui_core::WindowContext& w, const QUuid& sessionId);

}  // namespace ui_remote
