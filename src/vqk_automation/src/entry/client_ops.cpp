// The automation client behind the command line and the MCP tools.
#include "vqk_automation/cli.hpp"

namespace vqk_automation {

namespace {

constexpr const char* kMissing = "this build of quillon-cli has no automation client";

template <class T, class... Args>
std::function<AsyncResult<T>(Args...)> unavailable() {
  return [](Args...) -> AsyncResult<T> { co_return jvq_common::fail(kMissing); };
}

}  // namespace

AutomationOps client_automation_ops() {
  AutomationOps ops;
  ops.fetch_account_devices = unavailable<nlohmann::json>();
  ops.find_account_device = unavailable<std::string, std::string>();
  ops.connect_automation = unavailable<DeviceLink, std::string>();
  ops.automation_call = unavailable<RemoteReply, DeviceLink&, std::string, nlohmann::json, std::string>();
  ops.local_job_operation = unavailable<nlohmann::json, std::string, std::string, nlohmann::json>();
  ops.query_background_process = unavailable<nlohmann::json, nlohmann::json>();
  ops.store_credential = [](std::string, nlohmann::json) -> Result<nlohmann::json> {
    return jvq_common::fail(kMissing);
  };
  ops.authorize_local_transfer = [](std::string) -> Result<void> { return jvq_common::fail(kMissing); };
  ops.attach_terminal = unavailable<nlohmann::json, DeviceLink&, std::string>();
  ops.upload_path = unavailable<nlohmann::json, DeviceLink&, UploadRequest>();
  ops.download_path = unavailable<nlohmann::json, DeviceLink&, DownloadRequest>();
  return ops;
}

}  // namespace vqk_automation
