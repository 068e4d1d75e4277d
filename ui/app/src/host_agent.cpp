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

void start_host_agent() {
  // Both outlive every request and job of the server, which runs to the end of the process.
  static auto* runtime = new jvq_common::Runtime();
  automation_host::settle_abandoned_transfers();
  ipc::IpcServices services;
  services.automation = std::make_shared<automation_host::IpcLocalAutomation>(
      automation_host::automation_host(), *runtime);
  std::thread([services] {
    auto error = ipc::start_ipc_server("", services);
    JVQ_ERROR(kHostAgentLog, "the host agent's channel is not served: {}", error.message);
  }).detach();
}

}  // namespace quillon_app
