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
  // A controller's method may wait (reads of jobs and terminals): it is not one of the
  // owner's operations that the host's lock serialises.
  const std::string* action = detail::string_member(*value, "action");
  auto answer = action && *action == kRemoteMethodAction ? host_.remote().dispatch(*value)
                                                         : host_.dispatch(*value);
  if (!answer) return std::unexpected(answer.error());
  return jvq_common::json::dump_compact(*answer);
}

}  // namespace automation_host
