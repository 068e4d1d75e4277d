// quillon-app: the desktop app's process. Holds the stand-in core and the main window's
// bridge; "--cm" runs the connection-manager window as a process of its own, with its
// own core, and "--install" the install page. The windows themselves (QML) come later;
// the bridge and its global stream are set up as every window sets them up.
//
// Settings live below HOME, automation state below QUILLON_AUTOMATION_HOME, and the IPC
// sockets below QUILLON_SYSTEM_ROOT when it is set, so a test run touches none of the
// user's.
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "app_core/roles.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "host_agent.hpp"
#include "jvq_common/config/paths.hpp"
#include "macos/system_paths.hpp"

int main(int argc, char** argv) {
  bool cm = false, install = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cm") == 0) {
      cm = true;
    } else if (std::strcmp(argv[i], "--install") == 0) {
      install = true;
    } else {
      std::fprintf(stderr, "quillon-app: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // The connection manager wins over the install page; the install page is a main window.
  const auto role = cm        ? app_core::ProcessRole::ConnectionManager
                    : install ? app_core::ProcessRole::Install
                              : app_core::ProcessRole::Main;
  const char* app_type = cm ? "cm" : "main";
  // Before anything computes a socket path.
  static const macos::SystemPaths paths = macos::system_paths_from_environment();
  if (auto set = jvq_common::config::set_ipc_socket_root(paths.ipc_socket_root.string()); !set) {
    std::fprintf(stderr, "quillon-app: %s: %s\n", macos::kSystemRootEnv,
                 set.error().message.c_str());
    return 1;
  }
  QGuiApplication app(argc, argv);
  auto standin = core_standin::start_standin_from_environment(role);
  if (!standin) {
    std::fprintf(stderr, "quillon-app: %s\n", standin.error().message.c_str());
    return 1;
  }
  // Served until main returns, before the app and the stand-in core go.
  std::jthread host_agent;
  if (role == app_core::ProcessRole::Main) host_agent = quillon_app::start_host_agent();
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
