#pragma once
// For the tests on a real X display (ui/testing/with-xvfb with QUILLON_UI_ON_DISPLAY=1):
// whether this run is on one, and xdotool as a person's mouse and keyboard.
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "ui_core_testing.hpp"

namespace ui_app::x_display {

inline bool on_x_display() {
  ui_core::testing::gui_app();
  return QGuiApplication::platformName() == QLatin1String("xcb") &&
         !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// One xdotool command, bounded in time.
inline bool xdotool(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), args);
  return p.waitForFinished(10'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace ui_app::x_display
