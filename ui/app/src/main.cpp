// quillon-app: the desktop app's process. Holds the stand-in core and the main window's
// bridge; "--cm" runs the connection-manager window as a process of its own, with its
// own core. The windows themselves (QML) come later; the bridge and its global stream are
// set up as every window sets them up.
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <exception>

#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"

int main(int argc, char** argv) {
  const char* app_type = "main";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cm") == 0) {
      app_type = "cm";
    } else {
      std::fprintf(stderr, "quillon-app: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  QGuiApplication app(argc, argv);
  auto standin = core_standin::start_standin_from_environment();
  if (!standin) {
    std::fprintf(stderr, "quillon-app: %s\n", standin.error().message.c_str());
    return 1;
  }
  try {
    bridge::BridgeWindow window;
    bridge::CorvellaImpl impl(window);
    auto events = impl.startGlobalEventStream(QString::fromUtf8(app_type));
    events.listen([](QString) {});
    return app.exec();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-app: %s\n", e.what());
    return 1;
  }
}
