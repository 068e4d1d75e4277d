#pragma once
// The close check of a session window's tab: the connection-end note of the tab's session
// when the window asks for one (askNoteOnSessionClose installs that).
#include <QFuture>
#include <QString>

namespace ui_core {
class DesktopTabController;
class WindowContext;
}  // namespace ui_core

namespace ui_models {

// True when the user cancelled the close: the tab stays. A tab that is not there, or whose
// session is not in the window, is logged and answers false.
QFuture<bool> desktopTryShowTabAuditDialogCloseCancelled(ui_core::WindowContext& w, const QString& key,
                                                        const ui_core::DesktopTabController& tabs);

}  // namespace ui_models
