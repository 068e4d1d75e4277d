#include "automation_host/ipc_automation.hpp"

#include <optional>

#include "automation_host/json_util.hpp"
#include "jvq_common/json/value.hpp"

namespace automation_host {

jvq_common::Result<std::string> IpcLocalAutomation::dispatch_local_automation(
    const std::string& request) {
  auto value = detail::parse_json(request);
  if (!value) return std::unexpected(value.error());
  // The handler's pool is no thread of the runtime, and a submitted job's runner starts
  // on the runtime of the submitting thread.
  std::optional<jvq_common::Runtime::Enter> enter;
  if (!jvq_common::Runtime::current()) enter.emplace(runtime_);
  // A controller's method comes with its raw part (dispatch_with_raw).
  const std::string* action = detail::string_member(*value, "action");
  if (action && *action == kRemoteMethodAction)
    return jvq_common::fail("a controller's method carries raw_length");
  auto answer = host_.dispatch(*value);
  if (!answer) return std::unexpected(answer.error());
  return jvq_common::json::dump_compact(*answer);
}

jvq_common::Result<std::string> IpcLocalAutomation::dispatch_with_raw(
    const std::string& request, std::span<const std::uint8_t> raw,
    std::vector<std::uint8_t>& raw_out) {
  auto value = detail::parse_json(request);
  if (!value) return std::unexpected(value.error());
  auto answer = dispatch_value(*value, raw, raw_out);
  if (!answer) return std::unexpected(answer.error());
  return jvq_common::json::dump_compact(*answer);
}

jvq_common::Result<nlohmann::json> IpcLocalAutomation::dispatch_value(
    const nlohmann::json& request, std::span<const std::uint8_t> raw,
    std::vector<std::uint8_t>& raw_out) {
  const std::string* action = detail::string_member(request, "action");
  std::optional<jvq_common::Runtime::Enter> enter;
  if (!jvq_common::Runtime::current()) enter.emplace(runtime_);
  if (!action || *action != kRemoteMethodAction) {
    if (!raw.empty()) return jvq_common::fail("local automation takes no raw part");
    return host_.dispatch(request);
  }
  // It may wait (reads of jobs and terminals): it is not one of the owner's operations
  // that the host's lock serialises. A download chunk is read into the connection's own
  // storage for raw parts.
  auto answer = host_.remote().dispatch(request, raw, &raw_out);
  if (!answer) return std::unexpected(answer.error());
  raw_out = std::move(answer->raw);
  nlohmann::json out = nlohmann::json::object();
  out["result"] = std::move(answer->result);
  return out;
}

bool IpcLocalAutomation::answers_on_connection(std::string_view action,
                                               std::string_view method) const {
  return action == kRemoteMethodAction &&
         (method == "files.upload.chunk" || method == "files.download.chunk");
}

}  // namespace automation_host
