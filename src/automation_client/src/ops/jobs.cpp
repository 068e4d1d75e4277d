#include "automation_client/jobs.hpp"

namespace automation_client {

using nlohmann::json;

namespace {

AsyncResult<std::string> grant_id(const AutomationOps& ops, DeviceLink& link) {
  auto info = co_await ops.automation_call(link, "grant.info", json::object(), std::string());
  if (!info) co_return std::unexpected(info.error());
  const json& result = info->result;
  if (!result.is_object() || !result.contains("id") || !result["id"].is_string()) {
    co_return jvq_common::fail("grant ID missing");
  }
  co_return result["id"].get<std::string>();
}

}  // namespace

bool is_local_job_id(const json& job_id) {
  return job_id.is_string() && job_id.get_ref<const std::string&>().starts_with("local:");
}

AsyncResult<json> local_job_call_under_grant(const AutomationOps& ops, DeviceLink& link,
                                             std::string method, json params) {
  auto before = co_await grant_id(ops, link);
  if (!before) co_return std::unexpected(before.error());
  auto result = co_await ops.local_job_operation(std::move(method), *before, std::move(params));
  if (!result) co_return std::unexpected(result.error());
  auto info = co_await ops.automation_call(link, "grant.info", json::object(), std::string());
  if (!info) co_return std::unexpected(info.error());
  const json& after = info->result;
  if (!after.is_object() || !after.contains("id") || after["id"] != *before) {
    co_return jvq_common::fail("transfer authorization changed while waiting");
  }
  co_return std::move(*result);
}

AsyncResult<json> follow_job(const AutomationOps& ops, DeviceLink& link, std::string job_id,
                             int err_fd) {
  std::uint64_t cursor = 0;
  const bool local = is_local_job_id(json(job_id));
  for (;;) {
    json params = {{"job_id", job_id}, {"cursor", cursor}, {"wait_ms", 10000}};
    json answer;
    if (local) {
      auto got = co_await local_job_call_under_grant(ops, link, "jobs.get", std::move(params));
      if (!got) co_return std::unexpected(got.error());
      answer = std::move(*got);
    } else {
      auto got = co_await ops.automation_call(link, "jobs.get", std::move(params), std::string());
      if (!got) co_return std::unexpected(got.error());
      answer = std::move(got->result);
    }
    if (!answer.is_object()) continue;
    if (auto events = answer.find("events"); events != answer.end() && events->is_array()) {
      for (const auto& event : *events) {
        if (!event.is_object()) continue;
        auto text = event.find("text");
        if (text != event.end() && text->is_string())
          write_all(err_fd, text->get_ref<const std::string&>());
      }
    }
    if (auto next = answer.find("next_cursor"); next != answer.end()) {
      if (auto n = unsigned_value(*next)) cursor = *n;
    }
    json job = answer.contains("job") ? answer["job"] : json(nullptr);
    bool final_status = false;
    if (job.is_object()) {
      if (auto status = job.find("status"); status != job.end() && status->is_string()) {
        final_status = *status != "running" && *status != "queued";
      }
    }
    bool has_more = answer.contains("has_more") && answer["has_more"] == true;
    if (final_status && !has_more) co_return job;
  }
}

}  // namespace automation_client
