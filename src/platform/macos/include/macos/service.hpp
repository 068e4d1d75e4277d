#pragma once
// The `service` process: "--write-plists" writes the launchd property lists and exits;
// otherwise the service starts its threads and serves `_service` until it ends.
#include <functional>
#include <string>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "macos/plist.hpp"

namespace macos {

// What the service mode starts, in order; each step is a seam so that pieces owned
// elsewhere (settings, logger, IPC server) plug in.
struct ServiceHooks {
  std::function<void()> load_custom_client;
  std::function<void()> init_logger;
  std::function<void()> wifi_latency_guard;  // thread body, root only
  std::function<void()> update_scheduler;    // thread body
  // Runs the IPC server on `_service` on the calling thread; returns only on failure.
  std::function<jvq_common::Result<void>()> ipc_server;
  std::function<bool()> is_root;
  std::function<std::string()> current_username;
  std::function<PlistSettings()> plist_settings;
};

// The process entry; returns the exit status.
int run_service(const std::vector<std::string>& args, const ServiceHooks& hooks);

// Starts the named detached threads, then runs the IPC server on this thread.
void start_service_daemon(const ServiceHooks& hooks);

// Ends the process with `status` after flushing the logger and standard streams,
// without running static destructors: detached threads may still be using those
// objects.
[[noreturn]] void end_process(int status);

// Starts `body` on a detached thread carrying `name` at the operating-system level.
[[nodiscard]] jvq_common::Result<void> spawn_named_thread(const std::string& name,
                                                          std::function<void()> body);

}  // namespace macos
