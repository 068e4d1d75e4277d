#include "mcp/tools.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "automation_client/jobs.hpp"
#include "mcp/arguments.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/utf8.hpp"

namespace automation_cli::mcp {

using nlohmann::json;

namespace {

constexpr std::uint64_t kTransferTimeoutMs = 604'800'000;  // seven days

const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const json& object, const char* key) {
  const json* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::string automation_profile() {
  const char* p = std::getenv("QUILLON_AUTOMATION_PROFILE");
  if (p && jvq_common::utf8::is_valid(p)) return p;
  return "default";
}

[[nodiscard]] Result<std::string> os_text(const std::error_code& ec) {
  return jvq_common::fail(automation_client::os_error_text(ec.value()));
}

boost::asio::awaitable<Result<RemoteReply>> transfer(const AutomationOps& ops, DeviceLink& link,
                                                     const std::string& name,
                                                     const json& arguments) {
  const bool upload = name == "files.upload";
  // A text argument at its step: missing, or not text (the schema's own wording).
  auto text_argument = [&](const std::string& key) -> Result<const std::string*> {
    const json* value = member(arguments, key.c_str());
    if (!value) return jvq_common::fail(key + " is required");
    if (!value->is_string()) return jvq_common::fail(key + " must be a string");
    return &value->get_ref<const std::string&>();
  };
  auto info = co_await ops.automation_call(link, "grant.info", json::object(), std::string());
  if (!info) co_return std::unexpected(info.error());
  const std::string* owner = text_member(info->result, "id");
  if (!owner) co_return jvq_common::fail("approved grant missing");
  auto request_key_arg = text_argument("request_key");
  if (!request_key_arg) co_return std::unexpected(request_key_arg.error());
  const std::string* request_key = *request_key_arg;
  const json* scopes = member(info->result, "scopes");
  const char* scope = upload ? "files_write" : "files_read";
  if (!scopes || !scopes->is_array() ||
      std::find(scopes->begin(), scopes->end(), json(scope)) == scopes->end()) {
    co_return jvq_common::fail("file scope is not approved");
  }
  auto local_path_arg = text_argument("local_path");
  if (!local_path_arg) co_return std::unexpected(local_path_arg.error());
  const std::string* local_path = *local_path_arg;
  if (auto allowed = ops.authorize_local_transfer(*local_path); !allowed)
    co_return std::unexpected(allowed.error());
  auto remote_path_arg = text_argument("remote_path");
  if (!remote_path_arg) co_return std::unexpected(remote_path_arg.error());
  const std::string* remote_path = *remote_path_arg;
  if (const Tool* tool = tool_table().find(name)) {
    if (auto checked = check_arguments(tool->input_schema(), arguments); !checked)
      co_return std::unexpected(checked.error());
  }

  json args = upload ? json{"files",      "upload",   "--device",  link.device_id, "--request-key",
                            *request_key, "--source", *local_path, "--to",         *remote_path}
                     : json{"files",      "download", "--device",   link.device_id, "--request-key",
                            *request_key, "--from",   *remote_path, "--output",     *local_path};
  if (const json* overwrite = member(arguments, "overwrite"); overwrite && *overwrite == true) {
    args.push_back("--overwrite");
  }
  std::error_code ec;
  auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) co_return std::unexpected(os_text(ec).error());
  auto cwd = std::filesystem::current_path(ec);
  if (ec) co_return std::unexpected(os_text(ec).error());
  if (!jvq_common::utf8::is_valid(cwd.native())) {
    co_return jvq_common::fail("current directory is not valid UTF-8");
  }
  json spec = {{"program", jvq_common::utf8::to_lossy(program.native())},
               {"args", std::move(args)},
               {"cwd", cwd.native()},
               {"env", {{"QUILLON_MCP_FILES", "1"}}},
               {"timeout_ms", kTransferTimeoutMs},
               {"label", name + ": " + *local_path},
               {"depends_on", json::array()},
               {"resource_group", nullptr}};
  json request = {{"action", "local_transfer_start"},
                  {"owner", *owner},
                  {"request_key", *request_key},
                  {"profile", automation_profile()},
                  {"spec", std::move(spec)}};
  auto answer = co_await ops.query_background_process(std::move(request));
  if (!answer) co_return std::unexpected(answer.error());
  co_return RemoteReply{std::move(*answer), {}};
}

boost::asio::awaitable<Result<RemoteReply>> grant_jobs(const AutomationOps& ops, DeviceLink& link,
                                                       const json& arguments) {
  auto info = co_await ops.automation_call(link, "grant.info", json::object(), std::string());
  if (!info) co_return std::unexpected(info.error());
  const std::string* owner = text_member(info->result, "id");
  if (!owner) co_return jvq_common::fail("grant ID missing");
  std::string owner_id = *owner;
  auto remote = co_await ops.automation_call(link, "jobs.list", arguments, std::string());
  if (!remote) co_return std::unexpected(remote.error());
  auto local = co_await ops.local_job_operation("jobs.list", owner_id, arguments);
  if (!local) co_return std::unexpected(local.error());
  json result = std::move(remote->result);
  if (result.is_array() && local->is_array()) {
    for (auto& item : *local) result.push_back(std::move(item));
  }
  co_return RemoteReply{std::move(result), {}};
}

// A "local:" job: the local jobs method under the device's grant; none for any other.
boost::asio::awaitable<std::optional<Result<RemoteReply>>> local_job(const AutomationOps& ops,
                                                                     DeviceLink& link,
                                                                     const std::string& name,
                                                                     const json& arguments) {
  const json* job_id = member(arguments, "job_id");
  if (!job_id || !automation_client::is_local_job_id(*job_id)) co_return std::nullopt;
  auto local = co_await automation_client::local_job_call_under_grant(ops, link, name, arguments);
  if (!local) co_return Result<RemoteReply>(std::unexpected(local.error()));
  co_return Result<RemoteReply>(RemoteReply{std::move(*local), {}});
}

}  // namespace

ToolTable::ToolTable(std::vector<Tool> tools) : tools_(std::move(tools)), listing_(json::array()) {
  for (const auto& t : tools_) listing_.push_back(t.entry);
}

const Tool* ToolTable::find(std::string_view name) const {
  for (const auto& t : tools_) {
    if (t.name() == name) return &t;
  }
  return nullptr;
}

boost::asio::awaitable<Result<RemoteReply>> run_tool(const AutomationOps& ops, const Tool& tool,
                                                     json arguments) {
  if (!tool.on_device) {
    if (auto checked = check_arguments(tool.input_schema(), arguments); !checked)
      co_return std::unexpected(checked.error());
    co_return co_await tool.handler(ops, nullptr, tool.name(), arguments);
  }
  // The device comes before anything else; then the schema, before the device is reached.
  // The file tools check their arguments in the order of their own steps, after the
  // sign-in and the grant, and the schema last (transfer()).
  const std::string* device = text_member(arguments, "device");
  if (!device) co_return jvq_common::fail("device is required");
  if (tool.handler != handlers::file_transfer) {
    if (auto checked = check_arguments(tool.input_schema(), arguments); !checked)
      co_return std::unexpected(checked.error());
  }
  auto device_id = co_await ops.find_account_device(*device);
  if (!device_id) co_return std::unexpected(device_id.error());
  auto link = co_await ops.connect_automation(*device_id);
  if (!link) co_return std::unexpected(link.error());
  co_return co_await tool.handler(ops, &*link, tool.name(), arguments);
}

namespace handlers {

boost::asio::awaitable<Result<RemoteReply>> devices_list(const AutomationOps& ops, DeviceLink*,
                                                         const std::string&, const json&) {
  auto devices = co_await ops.fetch_account_devices();
  if (!devices) co_return std::unexpected(devices.error());
  co_return RemoteReply{std::move(*devices), {}};
}

boost::asio::awaitable<Result<RemoteReply>> devices_info(const AutomationOps& ops, DeviceLink* link,
                                                         const std::string&, const json&) {
  auto info = co_await ops.automation_call(*link, "grant.info", json::object(), std::string());
  if (!info) co_return std::unexpected(info.error());
  json result = {{"id", link->device_id},
                 {"hostname", link->hostname},
                 {"platform", link->platform},
                 {"grant", std::move(info->result)}};
  co_return RemoteReply{std::move(result), {}};
}

boost::asio::awaitable<Result<RemoteReply>> remote_method(const AutomationOps& ops,
                                                          DeviceLink* link, const std::string& name,
                                                          const json& arguments) {
  co_return co_await ops.automation_call(*link, name, arguments, std::string());
}

boost::asio::awaitable<Result<RemoteReply>> job_method(const AutomationOps& ops, DeviceLink* link,
                                                       const std::string& name,
                                                       const json& arguments) {
  if (auto local = co_await local_job(ops, *link, name, arguments)) co_return std::move(*local);
  co_return co_await ops.automation_call(*link, name, arguments, std::string());
}

boost::asio::awaitable<Result<RemoteReply>> job_logs(const AutomationOps& ops, DeviceLink* link,
                                                     const std::string& name,
                                                     const json& arguments) {
  if (auto local = co_await local_job(ops, *link, name, arguments)) co_return std::move(*local);
  auto reply = co_await ops.automation_call(*link, name, arguments, std::string());
  if (!reply) co_return std::unexpected(reply.error());
  json result = std::move(reply->result);
  if (result.is_null()) result = json::object();
  if (result.is_object()) {
    result["text"] = jvq_common::utf8::to_lossy(reply->raw);
    result["data_base64"] = jvq_common::base64::encode(reply->raw);
  }
  co_return RemoteReply{std::move(result), {}};
}

boost::asio::awaitable<Result<RemoteReply>> jobs_list(const AutomationOps& ops, DeviceLink* link,
                                                      const std::string&, const json& arguments) {
  co_return co_await grant_jobs(ops, *link, arguments);
}

boost::asio::awaitable<Result<RemoteReply>> file_transfer(const AutomationOps& ops,
                                                          DeviceLink* link, const std::string& name,
                                                          const json& arguments) {
  co_return co_await transfer(ops, *link, name, arguments);
}

void note_desktop_session(ToolOutcome& o) {
  if (!o.device || !o.reply.result.is_object()) return;
  auto s = o.reply.result.find("session_id");
  if (s != o.reply.result.end() && s->is_string()) o.sessions.set(*o.device, s->get<std::string>());
}

void forget_desktop_session(ToolOutcome& o) {
  if (o.device) o.sessions.erase(*o.device);
}

void attach_screenshot(ToolOutcome& o) {
  if (o.reply.raw.empty()) return;
  o.content.push_back({{"type", "image"},
                       {"mimeType", "image/png"},
                       {"data", jvq_common::base64::encode(o.reply.raw)}});
}

}  // namespace handlers

void DesktopSessions::set(const std::string& device, const std::string& session_id) {
  std::lock_guard lk(mu_);
  sessions_[device] = session_id;
}

void DesktopSessions::erase(const std::string& device) {
  std::lock_guard lk(mu_);
  sessions_.erase(device);
}

std::map<std::string, std::string> DesktopSessions::take_all() {
  std::lock_guard lk(mu_);
  return std::exchange(sessions_, {});
}

}  // namespace automation_cli::mcp
