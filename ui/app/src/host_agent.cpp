#include "host_agent.hpp"

#include <memory>
#include <thread>

#include "automation_host/ipc_automation.hpp"
#include "automation_host/local_automation.hpp"
#include "automation_host/local_jobs.hpp"
#include "ipc/server.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace quillon_app {

namespace {

constexpr std::string_view kHostAgentLog = "quillon_app";

}  // namespace

std::jthread start_host_agent() {
  // Both outlive every request and job of the server, and the job stores the host keeps.
  static auto* runtime = new jvq_common::Runtime();
  automation_host::settle_abandoned_transfers();
  ipc::IpcServices services;
  services.automation = std::make_shared<automation_host::IpcLocalAutomation>(
      automation_host::automation_host(), *runtime);
  return std::jthread([services](std::stop_token stop) {
    auto error = ipc::start_ipc_server("", services, stop);
    if (!stop.stop_requested())
      JVQ_ERROR(kHostAgentLog, "the host agent's channel is not served: {}", error.message);
  });
}

}  // namespace quillon_app
