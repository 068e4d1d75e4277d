// `service` process entry.
#include <unistd.h>

#include <string>
#include <vector>

#include "rendezvous_api/custom_client.hpp"
#include "ipc/connection.hpp"
#include "ipc/server.hpp"
#include "jvq_common/base/logger.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "macos/awdl.hpp"
#include "macos/clock.hpp"
#include "macos/command.hpp"
#include "macos/service.hpp"
#include "macos/system_paths.hpp"
#include "macos/update_scheduler.hpp"
#include "macos/user_ipc.hpp"
#include "macos/users.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The service threads use these until the process ends.
  static const macos::SystemPaths paths = macos::system_paths_from_environment();
  // Before anything computes a socket path.
  (void)jvq_common::config::set_ipc_socket_root(paths.ipc_socket_root.string());

  static macos::SpawnCommandRunner runner;
  static macos::AccountDatabase accounts;
  static macos::StatConsoleOwner console(paths.console_device);
  static macos::LaunchdGuiSessions sessions(runner, accounts, console, paths);
  static macos::IpcHostAgents agents(paths.applications_dir);

  auto get_option = [](const std::string& key) { return jvq_common::config::get_option(key); };

  macos::ServiceHooks hooks;
  hooks.plist_settings = [&] {
    macos::PlistSettings s;
    s.app_name = jvq_common::config::app_name();
    s.paths = paths;
    return s;
  };
  hooks.load_custom_client = [] { rendezvous_api::load_custom_client(); };
  // The handle is not kept: the logger stays installed for the life of the process.
  hooks.init_logger = [] {
    jvq_common::start_logger("service", jvq_common::config::log_dir(), false);
  };
  hooks.is_root = [] { return ::geteuid() == 0; };
  hooks.current_username = [] { return ipc::current_username(); };
  hooks.wifi_latency_guard = [&] {
    macos::run_wifi_latency_guard(macos::WifiLatencyGuard::Deps{
        .clock = macos::system_clock(),
        .runner = runner,
        .console = console,
        .agents = agents,
        .get_option = get_option,
        .paths = paths,
        .stop_requested = macos::wifi_guard_stop_requested(),
        .exit_process = {},
    });
  };
  hooks.update_scheduler = [&] {
    macos::UpdateScheduler(macos::system_clock(), sessions, agents, paths.update_failure_marker)
        .run();
  };
  hooks.ipc_server = [&]() -> jvq_common::Result<void> {
    ipc::IpcServices services;
    services.auth.console_device = paths.console_device;
    services.limits = ipc::ServerLimits::from_environment();
    // Only settings sync reaches the handler here: no automation requests to run.
    services.blocking_threads = 1;
    return std::unexpected(ipc::start_ipc_server("_service", services));
  };
  macos::end_process(macos::run_service(args, hooks));
}
