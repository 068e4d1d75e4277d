#pragma once
// The host's local automation operations as the IPC connection handler calls them:
// request text in, answer text out, on a thread of the handler's pool.
#include <string>

#include "automation_host/local_automation.hpp"
#include "ipc/host.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace automation_host {

class IpcLocalAutomation final : public ipc::LocalAutomation {
 public:
  // Jobs that a request starts (local transfer tasks) run on `runtime`, which must
  // outlive every job store the host keeps open.
  IpcLocalAutomation(AutomationHost& host, jvq_common::Runtime& runtime)
      : host_(host), runtime_(runtime) {}

  // A text that is no JSON fails with the reader's message before any action runs; the
  // answer is compact JSON with its keys in byte order.
  [[nodiscard]] jvq_common::Result<std::string> dispatch_local_automation(
      const std::string& request) override;
  // A controller's method ("automation_method") with its raw part, in and out.
  [[nodiscard]] jvq_common::Result<std::string> dispatch_with_raw(
      const std::string& request, std::span<const std::uint8_t> raw,
      std::vector<std::uint8_t>& raw_out) override;
  // The request as the IPC handler parsed it: read no second time.
  [[nodiscard]] jvq_common::Result<nlohmann::json> dispatch_value(
      const nlohmann::json& request, std::span<const std::uint8_t> raw,
      std::vector<std::uint8_t>& raw_out) override;
  // The chunks of a running upload or download: an upload's take only its own upload's
  // lock, the transfer store keeping its syncs to the begin and the finish; a download's
  // read its kept file outside the downloads' lock, which no hash holds.
  [[nodiscard]] bool answers_on_connection(std::string_view action,
                                           std::string_view method) const override;

 private:
  AutomationHost& host_;
  jvq_common::Runtime& runtime_;
};

}  // namespace automation_host
