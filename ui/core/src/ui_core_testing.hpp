#pragma once
// Shared by the UI core's tests: readable QString failures, one QGuiApplication per test
// process (offscreen), and waiting for queued work with a deadline.
#include <QGuiApplication>
#include <QString>

#include <chrono>
#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ui_core::testing {

inline QGuiApplication& gui_app() {
  static int argc = 1;
  static char name[] = "ui_core_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* instance = [] {
    // Offscreen, the software renderer; on a display the GL one, as the app draws (the
    // product toast's blur needs shaders).
    const bool on_display = qEnvironmentVariableIsSet("QUILLON_UI_ON_DISPLAY");
    qputenv("QT_QPA_PLATFORM", on_display ? "xcb" : "offscreen");
    if (!on_display) qputenv("QT_QUICK_BACKEND", "software");
    // As the app does: the windows' GL contexts share their textures with the GPU texture
    // renderer's.
    if (on_display) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QGuiApplication(argc, argv);
  }();
  return *instance;
}

inline bool process_until(const std::function<bool()>& done,
                          std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace ui_core::testing
