// quillon-app: the desktop app's process (and, from the same code, its test host). Holds
// the core (core.hpp) and the windows: the main window with its session windows, or, with
// "--cm", the connection-manager window, or with "--install" the install page. A second
// start of the main window or the connection manager hands its arguments to the running one
// and ends.
//
// Settings and the log (Library/Logs/Quillon/<app|cm|install>) live below HOME, automation
// state below QUILLON_AUTOMATION_HOME, and the IPC sockets below QUILLON_SYSTEM_ROOT when it
// is set, so a test run touches none of the user's.
#include <QGuiApplication>
#include <QLocale>

#include <cstdio>
#include <exception>
#include <thread>

#include "app_core/roles.hpp"
#include "core.hpp"
#include "host_agent.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/paths.hpp"
#include "macos/system_paths.hpp"
#include "ui_app/app_log.hpp"
#include "ui_app/app_run.hpp"
#include "ui_app/boot.hpp"
#include "ui_app/quit_signals.hpp"
#include "ui_app/settings_check.hpp"
#include "ui_app/single_instance.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/uni_links.hpp"

// The arguments the process was started with; the deep-link handling reads them.
QStringList kBootArgs;

int main(int argc, char** argv) {
  // The pages come from resources; a QML cache below HOME would be a file the
  // connection-manager and install processes write.
  qputenv("QML_DISABLE_DISK_CACHE", "1");
  // The windows' GL contexts share their textures with the GPU texture renderer's.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QGuiApplication app(argc, argv);
  kBootArgs = app.arguments().mid(1);
  const ui_app::BootKind kind = ui_app::boot_kind(kBootArgs);
  // Each kind of process in its own folder of the log directory, for the whole process.
  const auto logger = ui_app::start_app_logger(kind, jvq_common::config::log_dir());
  // A link's password may be among the arguments: the log gets them redacted only.
  JVQ_INFO("ui_app", "launch args: {}", ui_core::redact_args_for_log(kBootArgs).toStdString());
  // The connection manager wins over the install page; the install page is a main window.
  const auto role = kind == ui_app::BootKind::ConnectionManager ? app_core::ProcessRole::ConnectionManager
                    : kind == ui_app::BootKind::Install         ? app_core::ProcessRole::Install
                                                                : app_core::ProcessRole::Main;
  // Before anything computes a socket path.
  static const macos::SystemPaths paths = macos::system_paths_from_environment();
  if (auto set = jvq_common::config::set_ipc_socket_root(paths.ipc_socket_root.string()); !set) {
    std::fprintf(stderr, "quillon-app: %s: %s\n", macos::kSystemRootEnv, set.error().message.c_str());
    return 1;
  }
  // The main window and the connection manager keep their instance socket with the
  // settings, and the main process stores them there: a directory that cannot be made
  // stops the start, one that cannot be written is said and the app runs on.
  std::optional<ui_app::SettingsProblem> settings_problem;
  if (kind != ui_app::BootKind::Install)
    settings_problem = ui_app::check_settings_dir(jvq_common::config::settings_dir());
  auto tell = [](const ui_app::SettingsProblem& p) {
    const std::string said = ui_app::settings_message(p, false).text.toStdString();
    std::fprintf(stderr, "quillon-app: %s\n", said.c_str());
    if (p.fatal) JVQ_ERROR("ui_app", "{}", said);
    else JVQ_WARN("ui_app", "{}", said);
    const QString lang = QString::fromStdString(jvq_common::config::get_local_option("lang"));
    ui_app::show_startup_message(
        ui_app::settings_message(p, ui_core::is_zh(lang, QLocale::system().name())));
  };
  if (settings_problem && settings_problem->fatal) {
    tell(*settings_problem);
    return 1;
  }
  std::unique_ptr<ui_app::SingleInstance> instance;
  if (kind != ui_app::BootKind::Install) {
    const auto settings = jvq_common::config::settings_dir();
    if (!settings.empty()) {
      instance = std::make_unique<ui_app::SingleInstance>(
          settings / "instances", kind == ui_app::BootKind::Main ? QStringLiteral("main") : QStringLiteral("cm"));
      if (instance->forward(kBootArgs)) return 0;
      if (auto failed = instance->listen()) {
        tell(ui_app::SettingsProblem{settings, failed->toStdString(), true});
        return 1;
      }
    }
  }
  if (settings_problem && kind == ui_app::BootKind::Main) tell(*settings_problem);
  auto core = quillon_app::start_core(role);
  if (!core) {
    std::fprintf(stderr, "quillon-app: %s\n", core.error().message.c_str());
    return 1;
  }
  // Served until main returns, before the app and the core go.
  std::jthread host_agent;
  if (role == app_core::ProcessRole::Main) host_agent = quillon_app::start_host_agent();
  int code = 0;
  try {
    ui_app::AppRun run(kind, kBootArgs);
    if (instance)
      QObject::connect(instance.get(), &ui_app::SingleInstance::received, &run, &ui_app::AppRun::on_forwarded);
    ui_app::QuitSignals on_quit([](int) { QCoreApplication::exit(0); });
    run.start();
    code = app.exec();
    run.close_all();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillon-app: %s\n", e.what());
    code = 1;
  }
  if (instance) instance->stop();
  core->reset();
  return code;
}
