#pragma once
// The sessions whose Wayland keyboard consent was given once: the prompt is not shown
// again for them until the control menu's reset or the session's page closes the
// session. By the session ID's text; process-wide, window thread.
#include <QString>

namespace ui_remote {

bool isWaylandKeyboardPromptSuppressedForConnection(const QString& session);
void setWaylandKeyboardPromptSuppressedForConnection(const QString& session);
void clearWaylandKeyboardPromptSuppressedForConnection(const QString& session);

}  // namespace ui_remote
