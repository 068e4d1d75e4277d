#pragma once
// Job methods shared by the command line and the MCP tools: local transfer jobs under
// the device's grant, and following a job to its end.
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "automation_client/ops.hpp"
#include "automation_client/util.hpp"

namespace automation_client {

// "grant.info" ID, the local jobs method for that owner, "grant.info" again: the
// result only when both IDs are the same.
AsyncResult<nlohmann::json> local_job_call_under_grant(const AutomationOps& ops, DeviceLink& link,
                                                       std::string method, nlohmann::json params);

// "local:" and at least 6 bytes.
bool is_local_job_id(const nlohmann::json& job_id);

// Follows the job from cursor 0 until it has ended and all output is delivered; event
// texts go to `err_fd` as they arrive. Result: the final job description.
AsyncResult<nlohmann::json> follow_job(const AutomationOps& ops, DeviceLink& link,
                                       std::string job_id, int err_fd);

}  // namespace automation_client
