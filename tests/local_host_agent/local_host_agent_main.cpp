// The user's host agent as a process: the IPC server of the user's main channel answering
// local automation through the host (its runner really runs the jobs it starts), or,
// with --client, one local job operation of a tool of the same user against it. Local
// automation refuses root and peers of another user, so a double started as root first
// becomes --user (its own process gives up root; nothing is allowed that the product
// refuses).
//   local_host_agent --ipc-root DIR [--user UID] [--app-dir DIR] [--device-id ID]
//       [--stop-with-parent]
//       serves; prints "ready" once the channel listens; stops on SIGTERM or SIGINT
//       (and, with --stop-with-parent, when its parent ends). The transfer worker is
//       DIR/quillon-cli. --device-id: the ID of this device, kept in its configuration
//       (a device's host agent, which answers the methods its core hands over).
//   local_host_agent --ipc-root DIR [--user UID] --client METHOD [--owner ID] [--params JSON]
//       METHOD "query" sends --params to the host as is; others are local job operations.
//       Prints "ok <JSON>" or "error <message>".
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "automation_client/local_job_client.hpp"
#include "automation_host/ipc_automation.hpp"
#include "automation_host/local_automation.hpp"
#include "automation_host/local_jobs.hpp"
#include "ipc/server.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "testing/double_main.hpp"

namespace {

// Gives up root for good: groups, group, user (in that order, while still allowed).
bool become(uid_t uid) {
  if (::geteuid() != 0 || uid == 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0 &&
         ::geteuid() == uid;
}

int client(std::map<std::string, std::string>& args) {
  auto params =
      nlohmann::json::parse(args.contains("params") ? args["params"] : "{}", nullptr, false);
  if (params.is_discarded()) {
    std::printf("error --params is no JSON\n");
    return 2;
  }
  auto& rt = jvq_common::Runtime::current_or_process();
  auto task = args["client"] == "query"
                  ? automation_client::query_background_process(std::move(params))
                  : automation_client::local_job_operation(args["client"], args["owner"],
                                                           std::move(params));
  auto r = rt.block_on(std::move(task));
  if (r)
    std::printf("ok %s\n", r->dump().c_str());
  else
    std::printf("error %s\n", r.error().message.c_str());
  std::fflush(stdout);
  return r ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = quillon_testing::double_args(argc, argv);
  if (args.contains("user") && !become(static_cast<uid_t>(std::stoul(args["user"])))) {
    std::perror("local_host_agent: giving up root");
    return 2;
  }
  if (!args.contains("ipc-root") || !jvq_common::config::set_ipc_socket_root(args["ipc-root"])) {
    std::fprintf(stderr, "local_host_agent: --ipc-root DIR is required\n");
    return 2;
  }
  if (args.contains("client")) return client(args);
  if (args.contains("stop-with-parent") && !quillon_testing::stop_with_parent()) return 0;

  const sigset_t stop = quillon_testing::block_stop_signals();
  if (args.contains("device-id") && jvq_common::config::get_id() != args["device-id"]) {
    if (auto r = jvq_common::config::set_id(args["device-id"]); !r) {
      std::fprintf(stderr, "local_host_agent: %s\n", r.error().message.c_str());
      return 2;
    }
  }
  automation_host::AutomationHost::Parts parts;
  const std::string app = args.contains("app-dir") ? args["app-dir"] : std::string();
  parts.executable_path = [app]() -> jvq_common::Result<std::filesystem::path> {
    if (app.empty()) return jvq_common::fail("application directory is unavailable");
    return std::filesystem::path(app) / "local_host_agent";
  };
  automation_host::AutomationHost host(std::move(parts));
  automation_host::settle_abandoned_transfers();
  jvq_common::Runtime runtime;
  ipc::IpcServices services;
  services.automation = std::make_shared<automation_host::IpcLocalAutomation>(host, runtime);
  std::thread server([services] {
    auto error = ipc::start_ipc_server("", services);
    std::fprintf(stderr, "local_host_agent: %s\n", error.message.c_str());
    std::fflush(stderr);
    std::_Exit(3);
  });
  server.detach();
  const std::string path = jvq_common::config::ipc_path("");
  struct stat st {};
  for (int i = 0; i < 3000 && ::stat(path.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf("ready\n");
  std::fflush(stdout);
  quillon_testing::wait_for_stop_signal(stop);
  // The server thread never returns: leave without running destructors under it.
  std::_Exit(0);
}
