#include "macos/service.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "jvq_common/base/log.hpp"
#include "macos/ipc_bridge.hpp"

namespace macos {
namespace {

constexpr const char* kServiceTarget = "libcorvella::platform::macos";

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // Linux keeps 15 bytes of a thread name; the rest is cut.
  ::pthread_setname_np(::pthread_self(), start->name.substr(0, 15).c_str());
  start->body();
  return nullptr;
}

}  // namespace

void end_process(int status) {
  jvq_common::log::flush();
  std::fflush(nullptr);
  ::_exit(status);
}

jvq_common::Result<void> spawn_named_thread(const std::string& name, std::function<void()> body) {
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, 2u << 20);
  ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* start = new ThreadStart{name, std::move(body)};
  pthread_t tid;
  int rc = ::pthread_create(&tid, &attr, thread_main, start);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return jvq_common::fail(std::strerror(rc));
  }
  return {};
}

void start_service_daemon(const ServiceHooks& hooks) {
  // The IPC handler reaches privacy mode and the held-key release only through these.
  register_platform_with_ipc();
  JVQ_INFO(kServiceTarget, "Username: {}",
           hooks.current_username ? hooks.current_username() : "Unknown");
  if (hooks.is_root && hooks.is_root() && hooks.wifi_latency_guard) {
    if (auto r = spawn_named_thread("quillon-wifi-latency", hooks.wifi_latency_guard); !r)
      JVQ_ERROR("libcorvella::platform::macos::awdl", "[wifi-latency] Start failed: {}",
                r.error().message);
  }
  if (hooks.update_scheduler) {
    if (auto r = spawn_named_thread("corvella-auto-update", hooks.update_scheduler); !r)
      JVQ_ERROR("libcorvella::updater", "[root-update] Failed to start scheduler thread: {}",
                r.error().message);
  }
  if (!hooks.ipc_server) return;
  if (auto r = hooks.ipc_server(); !r)
    JVQ_ERROR(kServiceTarget, "Failed to start ipc_service: {}", r.error().message);
}

int run_service(const std::vector<std::string>& args, const ServiceHooks& hooks) {
  if (!args.empty() && args.front() == "--write-plists") {
    auto r = write_launchd_plists(hooks.plist_settings ? hooks.plist_settings() : PlistSettings{});
    if (r) return 0;
    std::fprintf(stderr, "Failed to write plists: %s\n", r.error().message.c_str());
    return 1;
  }
  if (hooks.load_custom_client) hooks.load_custom_client();
  if (hooks.init_logger) hooks.init_logger();
  start_service_daemon(hooks);
  return 0;
}

}  // namespace macos
