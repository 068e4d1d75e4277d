#include "ui_remote/wayland_keyboard_prompt.hpp"

#include <QSet>

namespace ui_remote {

namespace {
QSet<QString>& suppressed() {
  static QSet<QString> set;
  return set;
}
}  // namespace

bool isWaylandKeyboardPromptSuppressedForConnection(const QString& session) {
  return suppressed().contains(session);
}

void setWaylandKeyboardPromptSuppressedForConnection(const QString& session) { suppressed().insert(session); }

void clearWaylandKeyboardPromptSuppressedForConnection(const QString& session) { suppressed().remove(session); }

}  // namespace ui_remote
