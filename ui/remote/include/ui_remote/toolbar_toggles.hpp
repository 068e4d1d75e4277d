#pragma once
// The on/off entries of a session's toolbar menus: the display, audio and clipboard toggles
// and the remote cursor toggles (display menu and panel), and the keyboard and mouse toggles
// (keyboard menu). An entry shows the value read at the build; when used it reads the value
// again and writes only when that differs from the value asked, so an entry of a menu built
// before the value changed never turns it the wrong way. Window thread.
//
// `reads` serves the call only: neither the returned future nor the entries use it later.
#include <QFuture>

#include "ui_remote/session_snapshot.hpp"
#include "ui_remote/toolbar_actions.hpp"
#include "ui_remote/toolbar_items.hpp"

namespace ui_remote {

QFuture<ToggleMenus> toolbarDisplayToggle(const SessionSnapshot& s, BridgeReads& reads,
                                          const ToolbarActionContext& c);
QFuture<ToggleMenus> toolbarCursor(const SessionSnapshot& s, BridgeReads& reads, const ToolbarActionContext& c);
ToggleMenus toolbarKeyboardToggles(const SessionSnapshot& s, BridgeReads& reads, const ToolbarActionContext& c);

// The local machine's screens as the core lists them (the window system's on Wayland).
int localScreenCount(BridgeReads& reads);

}  // namespace ui_remote
