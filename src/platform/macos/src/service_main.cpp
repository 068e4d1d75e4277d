// `service` process entry.
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/custom_client.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/lib.hpp"
#include "macos/awdl.hpp"
#include "macos/clock.hpp"
#include "macos/command.hpp"
#include "macos/service.hpp"
#include "macos/system_paths.hpp"
#include "macos/update_scheduler.hpp"
#include "macos/users.hpp"

namespace {

std::string current_username() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &out) != 0 || out == nullptr ||
      out->pw_name == nullptr || *out->pw_name == '\0')
    return "Unknown";
  return out->pw_name;
}

// Until the IPC client is wired in, no host agent can be asked: every user counts as
// busy and no session counts as active.
class NoHostAgents final : public macos::HostAgentQuery {
 public:
  jvq_common::Result<bool> has_no_active_conns(std::uint32_t) override {
    return jvq_common::fail("IPC client is not available");
  }
  jvq_common::Result<std::string> wifi_session_state(std::uint32_t) override {
    return jvq_common::fail("IPC client is not available");
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const macos::SystemPaths paths = macos::system_paths_from_environment();

  static macos::SpawnCommandRunner runner;
  static macos::AccountDatabase accounts;
  static macos::StatConsoleOwner console(paths.console_device);
  static macos::LaunchdGuiSessions sessions(runner, accounts, console, paths);
  static NoHostAgents agents;

  auto get_option = [](const std::string& key) { return jvq_common::config::get_option(key); };

  macos::ServiceHooks hooks;
  hooks.plist_settings = [&] {
    macos::PlistSettings s;
    s.app_name = jvq_common::config::app_name();
    s.paths = paths;
    return s;
  };
  hooks.load_custom_client = [] { common::load_custom_client(); };
  // The handle is not kept: the logger stays installed for the life of the process.
  hooks.init_logger = [] { jvq_common::start_logger("service", false); };
  hooks.is_root = [] { return ::geteuid() == 0; };
  hooks.current_username = current_username;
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
  hooks.ipc_server = []() -> jvq_common::Result<void> {
    return jvq_common::fail("IPC server is not available");
  };
  macos::end_process(macos::run_service(args, hooks));
}
