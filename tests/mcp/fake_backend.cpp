#include "fake_backend.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace quillon_testing {

namespace asio = boost::asio;
using automation_client::AsyncResult;
using automation_client::DeviceLink;
using automation_client::RemoteReply;
using automation_client::Result;
using nlohmann::json;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void log_call(const std::string& method, const json& params) {
  std::string path = env("QUILLON_FAKE_CALL_LOG");
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = method + " " + params.dump() + "\n";
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds how_long) {
  asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
  co_await timer.async_wait(asio::use_awaitable);
}

// A control of the scripted device, as text: the parameter, else the environment variable.
std::optional<std::string> control(const json& params, const char* parameter,
                                   const char* variable) {
  if (params.is_object()) {
    if (auto p = params.find(parameter); p != params.end())
      return p->is_string() ? p->get<std::string>() : p->dump();
  }
  if (std::string v = env(variable); !v.empty()) return v;
  return std::nullopt;
}

json scopes() {
  std::string list = env("QUILLON_FAKE_SCOPES");
  if (list.empty()) return {"exec", "files_read", "files_write", "screenshot", "input"};
  json out = json::array();
  std::size_t start = 0;
  while (start <= list.size()) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    out.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

std::atomic<int> grant_counter{0};
std::atomic<int> poll_counter{0};

json jobs_get(const json& params) {
  std::uint64_t cursor = params.value("cursor", std::uint64_t{0});
  std::string id = params.value("job_id", std::string());
  if (cursor == 0) {
    return {{"events", json::array({{{"text", "hel"}}})},
            {"next_cursor", 1},
            {"has_more", false},
            {"job", {{"id", id}, {"status", "running"}}}};
  }
  if (cursor == 1) {
    return {{"events", json::array({{{"text", "lo\n"}}, 5, {{"text", 7}}})},
            {"next_cursor", 2},
            {"has_more", true},
            {"job", {{"id", id}, {"status", "failed"}, {"exit_code", 2}}}};
  }
  return {{"events", json::array()},
          {"next_cursor", "not a number"},
          {"has_more", false},
          {"job", {{"id", id}, {"status", "failed"}, {"exit_code", 2}}}};
}

AsyncResult<RemoteReply> automation_call(DeviceLink& link, std::string method, json params,
                                         std::string) {
  log_call(method, params);
  // The script's controls: a command line passes them as options, an MCP client (whose
  // arguments are held to each tool's schema) in the environment.
  if (auto delay = control(params, "fake_delay_ms", "QUILLON_FAKE_DELAY_MS"))
    co_await sleep_for(std::chrono::milliseconds(std::stoll(*delay)));
  if (auto error = control(params, "fake_error", "QUILLON_FAKE_ERROR"))
    co_return jvq_common::fail(*error);
  if (method == "grant.info") {
    std::string id = env("QUILLON_FAKE_GRANT_ROTATE").empty()
                         ? "grant-1"
                         : "grant-" + std::to_string(++grant_counter);
    co_return RemoteReply{{{"id", id}, {"name", "Quillon CLI / MCP"}, {"scopes", scopes()}}, {}};
  }
  if (method == "pair.request") co_return RemoteReply{{{"pairing_id", "p-1"}}, {}};
  if (method == "pair.poll") {
    std::string state = env("QUILLON_FAKE_PAIR_STATE");
    if (state.empty()) state = ++poll_counter >= 2 ? "approved" : "pending";
    json answer = {{"state", state}};
    if (state == "approved")
      answer["credential"] = {{"grant", {{"id", "grant-1"}, {"device", link.device_id}}}};
    co_return RemoteReply{std::move(answer), {}};
  }
  if (method == "jobs.list") co_return RemoteReply{json::array({{{"id", "a"}}, {{"id", "b"}}}), {}};
  if (method == "exec.start")
    co_return RemoteReply{{{"id", "job-1"}, {"status", "queued"}, {"spec", params}}, {}};
  if (method == "jobs.get") co_return RemoteReply{jobs_get(params), {}};
  if (method == "jobs.logs") {
    std::uint64_t offset = params.value("offset", std::uint64_t{0});
    if (offset == 0) co_return RemoteReply{{{"next_offset", 3}, {"eof", false}}, "abc"};
    if (offset >= 5) co_return RemoteReply{{{"next_offset", offset}, {"eof", true}}, {}};
    co_return RemoteReply{{{"next_offset", 5}, {"eof", true}, {"output_truncated", false}},
                          "\xff"
                          "A"};
  }
  if (method == "desktop.open") co_return RemoteReply{{{"session_id", "s-" + link.device_id}}, {}};
  if (method == "desktop.close") {
    std::string mode = env("QUILLON_FAKE_DESKTOP_CLOSE");
    if (mode == "fail") co_return jvq_common::fail("desktop lease is held by another controller");
    if (mode == "hang") co_await sleep_for(std::chrono::hours(1));
    co_return RemoteReply{{{"closed", true}}, {}};
  }
  if (method == "desktop.screenshot") {
    co_return RemoteReply{{{"screenshot_id", "shot-1"}, {"width", 2}, {"height", 1}},
                          std::string("\x89PNG\r\n\x1a\n", 8)};
  }
  if (control(params, "fake_string", "QUILLON_FAKE_STRING"))
    co_return RemoteReply{json("plain text"), {}};
  co_return RemoteReply{{{"method", method}, {"params", params}}, {}};
}

}  // namespace

automation_client::AutomationOps fake_automation_ops() {
  automation_client::AutomationOps ops;
  ops.fetch_account_devices = []() -> AsyncResult<json> {
    co_return json{
        {"data", json::array({{{"id", "123"}, {"hostname", "demo"}, {"platform", "Linux"}}})}};
  };
  ops.find_account_device = [](std::string device) -> AsyncResult<std::string> {
    bool digits = !device.empty() && device.find_first_not_of("0123456789") == std::string::npos;
    if (digits) co_return device;
    std::string lower = device;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "demo") co_return std::string("123");
    co_return jvq_common::fail("device name matched 0 devices; use its stable device ID");
  };
  ops.connect_automation = [](std::string device_id) -> AsyncResult<DeviceLink> {
    if (device_id == "999") co_return jvq_common::fail("automation login rejected: not approved");
    co_return DeviceLink{device_id, "demo", "Linux", nullptr};
  };
  ops.automation_call = automation_call;
  ops.local_job_operation = [](std::string method, std::string owner,
                               json params) -> AsyncResult<json> {
    log_call("local " + method, params);
    if (method == "jobs.list") co_return json::array({{{"id", "local:1"}, {"owner", owner}}});
    std::string id = params.is_object() ? params.value("job_id", std::string()) : std::string();
    co_return json{
        {"events", json::array({{{"text", "copied\n"}}})},
        {"next_cursor", 1},
        {"has_more", false},
        {"job", {{"id", id}, {"owner", owner}, {"status", "succeeded"}, {"exit_code", 0}}}};
  };
  ops.query_background_process = [](json operation) -> AsyncResult<json> {
    if (operation.is_object() && operation.value("action", "") == "unavailable") {
      co_return jvq_common::fail("Quillon background user process is unavailable");
    }
    co_return json{{"answered", std::move(operation)}};
  };
  ops.store_credential = [](std::string, json credential) -> Result<json> {
    if (!credential.is_object() || !credential.contains("grant")) {
      return jvq_common::fail("invalid type: null, expected a credential");
    }
    return credential["grant"];
  };
  ops.authorize_local_transfer = [](std::string path) -> Result<void> {
    if (path.starts_with("/forbidden")) {
      return jvq_common::fail(
          "save allowed local file directories in Quillon Settings → Network → AI / MCP first");
    }
    return {};
  };
  ops.attach_terminal = [](DeviceLink&, std::string terminal_id) -> AsyncResult<json> {
    if (terminal_id == "detach") co_return json{{"detached", true}, {"exit_code", 5}};
    co_return json{{"status", "exited"}, {"exit_code", 5}};
  };
  ops.upload_path = [](DeviceLink&, automation_client::UploadRequest r) -> AsyncResult<json> {
    co_return json{{"upload",
                    {{"source", r.source},
                     {"to", r.to},
                     {"request_key", r.request_key},
                     {"overwrite", r.overwrite},
                     {"mcp_files", r.mcp_files}}}};
  };
  ops.download_path = [](DeviceLink&, automation_client::DownloadRequest r) -> AsyncResult<json> {
    co_return json{{"download",
                    {{"from", r.from},
                     {"output", r.output},
                     {"request_key", r.request_key},
                     {"overwrite", r.overwrite},
                     {"mcp_files", r.mcp_files}}}};
  };
  return ops;
}

}  // namespace quillon_testing
