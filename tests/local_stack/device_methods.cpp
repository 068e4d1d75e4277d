#include "local_stack/device_methods.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "automation/job_records.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/config/password_security.hpp"
#include "vqk_automation/local_jobs.hpp"

namespace quillon_testing {

namespace asio = boost::asio;
using jvq_common::fail;
using nlohmann::json;
using MethodAnswer = AutomationAgentOptions::MethodAnswer;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

void log_call(const std::string& method, const json& params) {
  const std::string path = env("QUILLON_STACK_CALL_LOG");
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = method + " " + params.dump() + "\n";
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

namespace {

StackDevice::Answer answer(json result, std::vector<std::uint8_t> raw = {}) {
  return jvq_common::Result<MethodAnswer>(MethodAnswer{std::move(result), std::move(raw)});
}
StackDevice::Answer refuse(std::string message) {
  return jvq_common::Result<MethodAnswer>(fail(std::move(message)));
}

std::string text_or(const json& params, const char* key, std::string fallback = {}) {
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : fallback;
}
std::uint64_t count_or(const json& params, const char* key, std::uint64_t fallback) {
  auto it = params.find(key);
  return it != params.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : fallback;
}

// A 1 x 1 PNG.
const std::vector<std::uint8_t> kPixel = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0a, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

constexpr std::uint64_t kDefaultTimeoutMs = 3'600'000;

[[nodiscard]] jvq_common::Result<automation::CommandSpec> command_of(
    const json& params, const std::filesystem::path& home) {
  automation::CommandSpec spec;
  const bool has_command = params.contains("command"), has_program = params.contains("program");
  if (has_command == has_program) return fail("provide exactly one of command or program");
  try {
    if (has_command) {
      spec.program = text_or(params, "shell", "/bin/sh");
      spec.args = {"-c", params.at("command").get<std::string>()};
    } else {
      spec.program = params.at("program").get<std::string>();
      if (params.contains("args")) spec.args = params.at("args").get<std::vector<std::string>>();
    }
    spec.cwd = text_or(params, "cwd", home.string());
    if (params.contains("env"))
      spec.env = params.at("env").get<std::map<std::string, std::string>>();
    spec.timeout_ms = count_or(params, "timeout_ms", kDefaultTimeoutMs);
    spec.label = text_or(params, "label");
    if (params.contains("depends_on"))
      spec.depends_on = params.at("depends_on").get<std::vector<std::string>>();
    if (params.contains("resource_group"))
      spec.resource_group = params.at("resource_group").get<std::string>();
  } catch (const json::exception& e) {
    return fail(std::string("invalid parameters: ") + e.what());
  }
  return spec;
}

json events_json(const std::vector<automation::Event>& events) {
  json out = json::array();
  for (const auto& e : events)
    out.push_back({{"seq", e.seq}, {"stream", e.stream}, {"text", e.text}});
  return out;
}

[[nodiscard]] jvq_common::Result<json> batch_json(const automation::JobEventBatch& batch) {
  auto job = vqk_automation::job_info_to_json(batch.info);
  if (!job) return std::unexpected(job.error());
  return json{{"events", events_json(batch.events)},
              {"next_cursor", batch.next_cursor},
              {"has_more", batch.more},
              {"dropped_before", batch.dropped_before},
              {"job", std::move(*job)}};
}

}  // namespace

StackDevice::StackDevice(jvq_common::Runtime& runtime, std::filesystem::path state)
    : runtime_(runtime), state_(std::move(state)) {
  auto store = automation::open_job_store(state_ / "jobs");
  if (!store) throw std::runtime_error(store.error().message);
  store_ = *store;
}

StackDevice::~StackDevice() { vqk_automation::stop_all_terminals(terminals_, std::nullopt); }

void StackDevice::settle_jobs(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto records = automation::list_job_records(automation::job_store_dir(*store_));
    bool active = false;
    if (records) {
      for (const auto& info : *records) active = active || automation::is_active(info.status);
    }
    if (!active || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

asio::awaitable<StackDevice::Answer> StackDevice::handle(automation::Credential grant,
                                                         std::string method, json params,
                                                         std::vector<std::uint8_t> raw) {
  log_call(method, params);
  co_return co_await asio::co_spawn(
      runtime_.executor(),
      run(std::move(grant), std::move(method), std::move(params), std::move(raw)),
      asio::use_awaitable);
}

asio::awaitable<StackDevice::Answer> StackDevice::run(automation::Credential grant,
                                                      std::string method, json params,
                                                      std::vector<std::uint8_t> raw) {
  if (!params.is_object()) params = json::object();
  const std::string& owner = grant.info.id;
  if (method == "exec.start") {
    auto spec = command_of(params, state_);
    if (!spec) co_return refuse(spec.error().message);
    auto job =
        automation::submit_job(store_, owner, text_or(params, "request_key"), std::move(*spec));
    if (!job) co_return refuse(job.error().message);
    auto out = vqk_automation::job_info_to_json(*job);
    if (!out) co_return refuse(out.error().message);
    co_return answer(std::move(*out));
  }
  if (method.starts_with("jobs.")) co_return co_await jobs(owner, method, params);
  if (method == "desktop.close" && env("QUILLON_STACK_DESKTOP_CLOSE") == "hang") {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
  if (method.starts_with("desktop.")) co_return desktop(owner, method, params);
  if (method.starts_with("terminal.")) co_return terminal(owner, method, params);
  if (method.starts_with("files.")) co_return files(grant.info, method, params, raw);
  co_return std::nullopt;
}

asio::awaitable<StackDevice::Answer> StackDevice::jobs(const std::string& owner,
                                                       const std::string& method,
                                                       const json& params) {
  const auto dir = automation::job_store_dir(*store_);
  if (method == "jobs.list") {
    auto records = automation::list_owner_job_records(dir, owner);
    if (!records) co_return refuse(records.error().message);
    json out = json::array();
    for (const auto& info : *records) {
      auto j = vqk_automation::job_info_to_json(info);
      if (!j) co_return refuse(j.error().message);
      out.push_back(std::move(*j));
    }
    co_return answer(std::move(out));
  }
  if (method == "jobs.wait") {
    auto ids = params.find("job_ids");
    if (ids == params.end() || !ids->is_array() || ids->empty())
      co_return refuse("job_ids are required");
    const json cursors = params.value("cursors", json::object());
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::min<std::uint64_t>(
                              count_or(params, "wait_ms", 0), automation::kMaxReadWaitMs));
    for (;;) {
      const auto seen = automation::store_change_count(*store_);
      json jobs = json::array();
      bool ready = false;
      for (const auto& id : *ids) {
        if (!id.is_string()) co_return refuse("job_ids must be strings");
        const std::uint64_t cursor = count_or(cursors, id.get<std::string>().c_str(), 0);
        auto batch =
            co_await automation::read_job_events(store_, owner, id.get<std::string>(), cursor, 0);
        if (!batch) co_return refuse(batch.error().message);
        ready = ready || !batch->events.empty() || !automation::is_active(batch->info.status);
        auto j = batch_json(*batch);
        if (!j) co_return refuse(j.error().message);
        jobs.push_back(std::move(*j));
      }
      const auto now = std::chrono::steady_clock::now();
      if (ready || now >= deadline)
        co_return answer({{"jobs", std::move(jobs)}, {"timed_out", !ready}});
      co_await automation::wait_store_change(
          store_, seen, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
  }
  const std::string id = text_or(params, "job_id");
  if (id.empty()) co_return refuse("job_id is required");
  if (method == "jobs.get") {
    auto batch = co_await automation::read_job_events(
        store_, owner, id, count_or(params, "cursor", 0), count_or(params, "wait_ms", 0));
    if (!batch) co_return refuse(batch.error().message);
    auto j = batch_json(*batch);
    if (!j) co_return refuse(j.error().message);
    co_return answer(std::move(*j));
  }
  if (method == "jobs.cancel") {
    if (auto r = automation::cancel_job_for_owner(dir, owner, id); !r)
      co_return refuse(r.error().message);
    co_return answer({{"job_id", id}, {"cancel_requested", true}});
  }
  if (method == "jobs.archive") {
    if (auto r = automation::archive_job(*store_, owner, id); !r)
      co_return refuse(r.error().message);
    co_return answer({{"job_id", id}, {"archived", true}});
  }
  if (method == "jobs.logs") {
    // The retained events of one stream as bytes, from a byte offset.
    const std::string stream = text_or(params, "stream", "stdout");
    const std::uint64_t offset = count_or(params, "offset", 0);
    std::string text;
    std::uint64_t cursor = 0;
    automation::JobInfo info;
    for (int i = 0; i < 1024; ++i) {
      auto batch = co_await automation::read_job_events(store_, owner, id, cursor, 0);
      if (!batch) co_return refuse(batch.error().message);
      for (const auto& e : batch->events)
        if (e.stream == stream) text += e.text;
      cursor = batch->next_cursor;
      info = batch->info;
      if (!batch->more) break;
    }
    constexpr std::uint64_t kPage = 65536;
    const std::uint64_t from = std::min<std::uint64_t>(offset, text.size());
    const std::uint64_t to = std::min<std::uint64_t>(from + kPage, text.size());
    std::vector<std::uint8_t> raw(text.begin() + static_cast<std::ptrdiff_t>(from),
                                  text.begin() + static_cast<std::ptrdiff_t>(to));
    co_return answer({{"next_offset", to},
                      {"eof", to == text.size() && !automation::is_active(info.status)},
                      {"output_truncated", info.output_truncated}},
                     std::move(raw));
  }
  co_return std::nullopt;
}

StackDevice::Answer StackDevice::desktop(const std::string& owner, const std::string& method,
                                         const json& params) {
  std::lock_guard lock(mu_);
  if (method == "desktop.displays") {
    return answer(
        {{"displays", json::array({{{"index", 0}, {"width", 1}, {"height", 1}, {"scale", 1}}})}});
  }
  if (method == "desktop.screenshot") {
    return answer({{"screenshot_id", "shot-" + std::to_string(++screenshots_)},
                   {"display", 0},
                   {"width", 1},
                   {"height", 1}},
                  kPixel);
  }
  if (method == "desktop.open") {
    if (lease_ && lease_->first != owner)
      return refuse("desktop control is held by another controller");
    if (!lease_) lease_.emplace(owner, jvq_common::Uuid::new_v4().to_string());
    return answer({{"session_id", lease_->second}});
  }
  if (!lease_ || lease_->first != owner || text_or(params, "session_id") != lease_->second) {
    return refuse("desktop session is not open");
  }
  if (method == "desktop.close") {
    if (env("QUILLON_STACK_DESKTOP_CLOSE") == "fail")
      return refuse("desktop lease is held by another controller");
    lease_.reset();
    return answer({{"closed", true}});
  }
  static const std::set<std::string> inputs = {
      "desktop.click", "desktop.move",      "desktop.drag",  "desktop.scroll",
      "desktop.key",   "desktop.type_text", "desktop.button"};
  if (inputs.contains(method)) return answer({{"injected", true}});
  return std::nullopt;
}

StackDevice::Answer StackDevice::terminal(const std::string& owner, const std::string& method,
                                          const json& params) {
  std::unique_lock lock(mu_);
  if (method == "terminal.open") {
    vqk_automation::TerminalOptions o;
    o.shell = text_or(params, "shell", "/bin/sh");
    o.rows = static_cast<std::uint16_t>(count_or(params, "rows", 24));
    o.cols = static_cast<std::uint16_t>(count_or(params, "cols", 80));
    auto session = vqk_automation::open_terminal_session(terminals_, owner, o);
    if (!session) return refuse(session.error().message);
    const std::string id = (*session)->id;
    terminal_devices_[id] = std::make_unique<TerminalDevice>(*session);
    return answer({{"terminal_id", id}, {"status", (*session)->status()}});
  }
  if (method == "terminal.list") return answer(vqk_automation::list_terminals(terminals_));
  const std::string id = text_or(params, "terminal_id");
  auto it = terminal_devices_.find(id);
  if (it == terminal_devices_.end() || it->second->session()->owner != owner)
    return refuse("terminal not found");
  if (method == "terminal.close") {
    if (auto r = vqk_automation::close_terminal(terminals_, id); !r)
      return refuse(r.error().message);
    return answer({{"terminal_id", id}, {"closed", true}});
  }
  TerminalDevice& device = *it->second;
  // A read may wait for output: not under the lock.
  lock.unlock();
  json request = params;
  if (method == "terminal.read") {
    request["cursor"] = count_or(params, "cursor", 0);
    request["wait_ms"] = std::min<std::uint64_t>(count_or(params, "wait_ms", 0), 25000);
  }
  if (method == "terminal.write" && params.contains("text")) {
    const std::string text = text_or(params, "text");
    request["data_base64"] = jvq_common::password_security::base64_encode(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  auto r = device.handle(method, request);
  if (!r) return refuse(r.error().message);
  return answer(std::move(*r));
}

StackDevice::Answer StackDevice::files(const automation::GrantInfo& grant,
                                       const std::string& method, const json& params,
                                       const std::vector<std::uint8_t>& raw) {
  std::unique_ptr<FilesDevice>* device = nullptr;
  {
    std::lock_guard lock(mu_);
    auto& slot = files_by_grant_[grant.id];
    if (!slot) slot = std::make_unique<FilesDevice>(grant, state_ / "transfers");
    device = &slot;
  }
  json request = params;
  if (method == "files.list") {
    request["offset"] = count_or(params, "offset", 0);
    request["limit"] = count_or(params, "limit", 200);
  }
  auto a = (*device)->handle(
      method, request, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
  if (a.kind != FilesDevice::Answer::Reply)
    return refuse(a.error.empty() ? "connection dropped" : a.error);
  return answer(std::move(a.result), std::vector<std::uint8_t>(a.raw.begin(), a.raw.end()));
}

}  // namespace quillon_testing
