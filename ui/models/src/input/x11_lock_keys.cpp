// Alone in its unit: the X11 headers define macros (KeyRelease, None, Bool) that clash
// with Qt's names.
#include <QGuiApplication>

#include <X11/XKBlib.h>

#include "ui_models/key_input.hpp"

namespace ui_models {

bool X11LockKeys::scrollLock() const {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = app ? app->display() : nullptr;
  if (!display) return false;
  const Atom name = XInternAtom(display, "Scroll Lock", True);
  Bool on = False;
  if (name == None || !XkbGetNamedIndicator(display, name, nullptr, &on, nullptr, nullptr)) return false;
  return on == True;
}

}  // namespace ui_models
