#include "automation_host/remote_automation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "automation_host/grants.hpp"
#include "automation_host/json_util.hpp"
#include "automation_host/local_automation.hpp"
#include "host/remote_params.hpp"
#include "job_store/job_records.hpp"
#include "job_store/job_store.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "macos/native.hpp"

namespace automation_host {

using jvq_common::fail;
using nlohmann::json;

using namespace remote_params;

namespace remote_impl {

constexpr std::uint64_t kDefaultTimeoutMs = 3'600'000;
constexpr std::size_t kMaxWaitJobs = 16;

RemoteAnswer answer(json result, std::vector<std::uint8_t> raw = {}) {
  return RemoteAnswer{std::move(result), std::move(raw)};
}

// "~" and "~/..." stand for the home directory, as the command line sends "~" by default;
// other paths are taken as they are.
std::string under_home(const std::string& path) {
  if (path == "~") return home_dir();
  if (path.starts_with("~/")) return (std::filesystem::path(home_dir()) / path.substr(2)).string();
  return path;
}

Result<job_store::CommandSpec> command_of(const json& params) {
  job_store::CommandSpec spec;
  QUILLON_TRY_PARAM(command, text_param(params, "command"));
  QUILLON_TRY_PARAM(program, text_param(params, "program"));
  if (command.has_value() == program.has_value())
    return fail("provide exactly one of command or program");
  QUILLON_TRY_PARAM(shell, text_param(params, "shell"));
  QUILLON_TRY_PARAM(args, text_list_param(params, "args"));
  if (command) {
    spec.program = shell.value_or("/bin/sh");
    spec.args = {"-c", *command};
  } else {
    spec.program = *program;
    spec.args = std::move(args);
  }
  QUILLON_TRY_PARAM(cwd, text_param(params, "cwd"));
  spec.cwd = cwd ? under_home(*cwd) : home_dir();
  QUILLON_TRY_PARAM(env, text_map_param(params, "env"));
  spec.env = std::move(env);
  QUILLON_TRY_PARAM(timeout, count_param(params, "timeout_ms", kDefaultTimeoutMs));
  spec.timeout_ms = timeout;
  QUILLON_TRY_PARAM(label, text_param(params, "label"));
  spec.label = label.value_or("");
  QUILLON_TRY_PARAM(depends, text_list_param(params, "depends_on"));
  spec.depends_on = std::move(depends);
  QUILLON_TRY_PARAM(group, text_param(params, "resource_group"));
  if (group) spec.resource_group = *group;
  return spec;
}

Result<json> batch_json(const job_store::JobEventBatch& batch) {
  auto job = job_info_to_json(batch.info);
  if (!job) return std::unexpected(job.error());
  json events = json::array();
  for (const auto& e : batch.events)
    events.push_back({{"seq", e.seq}, {"stream", e.stream}, {"text", e.text}});
  return json{{"events", std::move(events)},
              {"next_cursor", batch.next_cursor},
              {"has_more", batch.more},
              {"dropped_before", batch.dropped_before},
              {"job", std::move(*job)}};
}

template <class T>
T run_task(boost::asio::awaitable<T> task) {
  return jvq_common::Runtime::current_or_process().block_on(std::move(task));
}

// Up to `max` bytes of a job's raw output file from `offset`, and the file's size.
Result<std::pair<std::vector<std::uint8_t>, std::uint64_t>> read_output_page(
    const std::filesystem::path& file, std::uint64_t offset, std::uint64_t max) {
  jvq_common::fs::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::pair{std::vector<std::uint8_t>{}, std::uint64_t{0}};
    return fail(jvq_common::ErrorKind::Io, "read job output: " + std::string(std::strerror(errno)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    return fail(jvq_common::ErrorKind::Io, "read job output: " + std::string(std::strerror(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint8_t> out;
  if (offset >= size) return std::pair{std::move(out), size};
  out.resize(std::min(max, size - offset));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n =
        ::pread(fd.get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return fail(jvq_common::ErrorKind::Io,
                  "read job output: " + std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return std::pair{std::move(out), size};
}

}  // namespace remote_impl
using namespace remote_impl;

RemoteAutomation::RemoteAutomation(AutomationHost& host)
    : RemoteAutomation(host, macos::native_platform().displays, macos::native_platform().screen) {}

RemoteAutomation::RemoteAutomation(AutomationHost& host, macos::DisplaySystem& displays,
                                   macos::ScreenSource& screen)
    : host_(host), displays_(displays), screen_(screen) {}

Result<RemoteAnswer> RemoteAutomation::call(const job_store::GrantInfo& grant,
                                            const std::string& method, const json& given,
                                            std::span<const std::uint8_t> raw,
                                            std::vector<std::uint8_t>* storage) {
  static const json kNone = json::object();
  if (!given.is_null() && !given.is_object()) return fail("params must be an object");
  const json& params = given.is_object() ? given : kNone;
  if (method == "exec.start") {
    auto spec = command_of(params);
    if (!spec) return std::unexpected(spec.error());
    QUILLON_TRY_PARAM(key, text_param(params, "request_key"));
    auto store = open_local_job_store(host_);
    if (!store) return std::unexpected(store.error());
    auto job = job_store::submit_job(*store, grant.id, key.value_or(""), std::move(*spec));
    if (!job) return std::unexpected(job.error());
    auto out = job_info_to_json(*job);
    if (!out) return std::unexpected(out.error());
    return answer(std::move(*out));
  }
  if (method.starts_with("jobs.")) return jobs(grant, method, params);
  if (method.starts_with("terminal.")) return terminal(grant, method, params);
  if (method.starts_with("desktop.")) return desktop(grant, method, params);
  if (method.starts_with("files.")) return files(grant, method, params, raw, storage);
  return fail("unknown automation method");
}

Result<RemoteAnswer> RemoteAutomation::jobs(const job_store::GrantInfo& grant,
                                            const std::string& method, const json& params) {
  auto opened = open_local_job_store(host_);
  if (!opened) return std::unexpected(opened.error());
  const std::shared_ptr<job_store::JobStore> store = *opened;
  const auto& dir = job_store::job_store_dir(*store);
  const std::string& owner = grant.id;
  if (method == "jobs.list") {
    auto records = job_store::list_owner_job_records(dir, owner);
    if (!records) return std::unexpected(records.error());
    json out = json::array();
    for (const auto& info : *records) {
      auto j = job_info_to_json(info);
      if (!j) return std::unexpected(j.error());
      out.push_back(std::move(*j));
    }
    return answer(std::move(out));
  }
  if (method == "jobs.wait") {
    auto ids = params.find("job_ids");
    if (ids == params.end() || !ids->is_array() || ids->empty() || ids->size() > kMaxWaitJobs)
      return fail("job_ids must be an array of 1 to 16 job IDs");
    for (const auto& id : *ids)
      if (!id.is_string()) return fail("job_ids must be an array of 1 to 16 job IDs");
    const json none = json::object();
    auto c = params.find("cursors");
    if (c != params.end() && !c->is_null() && !c->is_object())
      return fail("cursors must be an object of job IDs to cursors");
    const json& cursors = c != params.end() && c->is_object() ? *c : none;
    QUILLON_TRY_PARAM(wait_ms, count_param(params, "wait_ms", 0));
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::min<std::uint64_t>(wait_ms, job_store::kMaxReadWaitMs));
    for (;;) {
      const auto seen = job_store::store_change_count(*store);
      json jobs = json::array();
      bool ready = false;
      for (const auto& id : *ids) {
        const std::string name = id.get<std::string>();
        QUILLON_TRY_PARAM(cursor, count_param(cursors, name.c_str(), 0));
        auto batch = run_task(job_store::read_job_events(store, owner, name, cursor, 0));
        if (!batch) return std::unexpected(batch.error());
        ready = ready || !batch->events.empty() || !job_store::is_active(batch->info.status);
        auto j = batch_json(*batch);
        if (!j) return std::unexpected(j.error());
        jobs.push_back(std::move(*j));
      }
      const auto now = std::chrono::steady_clock::now();
      if (ready || now >= deadline)
        return answer({{"jobs", std::move(jobs)}, {"timed_out", !ready}});
      run_task(job_store::wait_store_change(
          store, seen, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
    }
  }
  QUILLON_TRY_PARAM(given_id, text_param(params, "job_id"));
  if (!given_id || given_id->empty()) return fail("job_id is required");
  const std::string id = *given_id;
  if (method == "jobs.get") {
    QUILLON_TRY_PARAM(cursor, count_param(params, "cursor", 0));
    QUILLON_TRY_PARAM(wait_ms, count_param(params, "wait_ms", 0));
    auto batch = run_task(job_store::read_job_events(store, owner, id, cursor, wait_ms));
    if (!batch) return std::unexpected(batch.error());
    auto j = batch_json(*batch);
    if (!j) return std::unexpected(j.error());
    return answer(std::move(*j));
  }
  auto saved = job_store::load_owned_job(dir, id, owner);
  if (!saved) return std::unexpected(saved.error());
  const job_store::JobInfo& info = saved->info;
  if (method == "jobs.cancel") {
    // A job that has ended has nothing left to cancel: say so with its state.
    if (!job_store::is_active(info.status))
      return answer({{"job_id", id},
                     {"cancel_requested", false},
                     {"status", std::string(job_store::job_status_name(info.status))}});
    if (auto r = job_store::cancel_job_for_owner(dir, owner, id); !r)
      return std::unexpected(r.error());
    return answer({{"job_id", id}, {"cancel_requested", true}});
  }
  if (method == "jobs.archive") {
    if (auto r = job_store::archive_job(*store, owner, id); !r) return std::unexpected(r.error());
    return answer({{"job_id", id}, {"archived", true}});
  }
  if (method == "jobs.logs") {
    // The whole raw output file of one stream, page by page.
    QUILLON_TRY_PARAM(stream, text_param(params, "stream"));
    const std::string name = stream.value_or("stdout");
    if (name != "stdout" && name != "stderr")
      return fail("stream must be \"stdout\" or \"stderr\"");
    QUILLON_TRY_PARAM(offset, count_param(params, "offset", 0));
    auto page = read_output_page(dir / (id + "." + name), offset, kLogPage);
    if (!page) return std::unexpected(page.error());
    const std::uint64_t next = std::min(offset, page->second) + page->first.size();
    return answer({{"next_offset", next},
                   {"eof", next >= page->second && !job_store::is_active(info.status)},
                   {"output_truncated", info.output_truncated}},
                  std::move(page->first));
  }
  return fail("unknown automation method");
}

Result<RemoteAnswer> RemoteAutomation::terminal(const job_store::GrantInfo& grant,
                                                const std::string& method, const json& params) {
  auto& terminals = host_.terminals();
  if (method == "terminal.open") {
    TerminalOptions o;
    QUILLON_TRY_PARAM(shell, text_param(params, "shell"));
    o.shell = shell.value_or("/bin/sh");
    QUILLON_TRY_PARAM(rows, count_param(params, "rows", 24, 65535));
    QUILLON_TRY_PARAM(cols, count_param(params, "cols", 80, 65535));
    if (rows == 0 || cols == 0) return fail("rows and cols must be at least 1");
    o.rows = static_cast<std::uint16_t>(rows);
    o.cols = static_cast<std::uint16_t>(cols);
    QUILLON_TRY_PARAM(cwd, text_param(params, "cwd"));
    o.cwd = cwd ? under_home(*cwd) : "";
    QUILLON_TRY_PARAM(env, text_map_param(params, "env"));
    for (const auto& [name, value] : env) {
      if (name.empty() || name.find('=') != std::string::npos ||
          name.find('\0') != std::string::npos || value.find('\0') != std::string::npos)
        return fail("env name \"" + name + "\" is not a variable name");
      o.extra_env.push_back(name + "=" + value);
    }
    auto session = open_terminal_session(terminals, grant.id, o);
    if (!session) return std::unexpected(session.error());
    return answer({{"terminal_id", (*session)->id}, {"status", (*session)->status()}});
  }
  if (method == "terminal.list") {
    json mine = json::array();
    for (auto& t : list_terminals(terminals))
      if (t.value("owner", "") == grant.id) mine.push_back(std::move(t));
    return answer(std::move(mine));
  }
  QUILLON_TRY_PARAM(id, text_param(params, "terminal_id"));
  if (!id) return fail("terminal_id is required");
  std::shared_ptr<TerminalSession> session;
  {
    std::lock_guard lock(terminals.mu);
    auto it = terminals.sessions.find(*id);
    if (it != terminals.sessions.end() && it->second->owner == grant.id) session = it->second;
  }
  if (!session) return fail("terminal not found");
  if (method == "terminal.close") {
    if (auto r = stop_terminal_session(*session); !r) return std::unexpected(r.error());
    remove_terminal_session(terminals, *id);
    return answer({{"terminal_id", *id}, {"closed", true}});
  }
  if (method == "terminal.read") {
    QUILLON_TRY_PARAM(cursor, count_param(params, "cursor", 0));
    QUILLON_TRY_PARAM(wait_ms, count_param(params, "wait_ms", 0));
    return answer(terminal_read_answer(
        *session, cursor, std::chrono::milliseconds(std::min<std::uint64_t>(wait_ms, 25000))));
  }
  if (method == "terminal.write") {
    QUILLON_TRY_PARAM(text, text_param(params, "text"));
    QUILLON_TRY_PARAM(data, text_param(params, "data_base64"));
    if (text.has_value() == data.has_value())
      return fail("provide exactly one of text or data_base64");
    std::string bytes;
    if (text) {
      bytes = *text;
    } else {
      auto decoded = jvq_common::base64::decode(*data);
      if (!decoded) return fail("data_base64 is not valid Base64");
      bytes.assign(decoded->begin(), decoded->end());
    }
    if (auto w = session->write_input(bytes); !w) return std::unexpected(w.error());
    return answer({{"written", bytes.size()}});
  }
  if (method == "terminal.resize") {
    QUILLON_TRY_PARAM(rows, count_param(params, "rows", 0, 65535));
    QUILLON_TRY_PARAM(cols, count_param(params, "cols", 0, 65535));
    if (rows == 0 || cols == 0) return fail("rows and cols must be from 1 to 65535");
    if (auto r =
            session->resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
        !r)
      return std::unexpected(r.error());
    return answer(json::object());
  }
  return fail("unknown automation method");
}

json terminal_read_answer(TerminalSession& session, std::uint64_t cursor,
                          std::chrono::milliseconds wait) {
  auto chunks = session.read_output(cursor, wait);
  std::string data;
  for (const auto& c : chunks) data += c.bytes;
  const std::string status = session.status();
  // Once the shell has ended, its pseudo-terminal has no more to give.
  const bool ended = status != "running";
  json out = {{"next_cursor", chunks.empty() ? cursor : chunks.back().seq},
              {"data_base64", jvq_common::base64::encode(data)},
              {"gap", !chunks.empty() && chunks.front().seq > cursor + 1},
              {"status", status},
              {"output_complete", ended},
              {"has_more", false}};
  if (ended) {
    const auto code = session.exit_code();
    out["exit_code"] = code ? json(*code) : json(nullptr);
  }
  return out;
}

Result<RemoteAnswer> RemoteAutomation::dispatch(const json& request,
                                                std::span<const std::uint8_t> raw,
                                                std::vector<std::uint8_t>* storage) {
  // Whoever reaches this channel is trusted with no grant's contents: a request names its
  // grant, and the record this device keeps decides.
  if (request.is_object() && request.contains("grant"))
    return fail("a method names its grant by grant_id; grant fields are not accepted");
  const std::string* id = detail::string_member(request, "grant_id");
  const std::string* controller = detail::string_member(request, "controller");
  if (!id || !controller) return fail("grant_id and controller are required");
  const std::string* method = detail::string_member(request, "method");
  if (!method) return fail("method is required");
  auto dir = grants_dir();
  if (!dir) return std::unexpected(dir.error());
  auto grant =
      stored_grant_for(grants_, *dir, *id, *controller, *method, job_store::unix_time_ms());
  if (!grant) return std::unexpected(grant.error());
  return call(*grant, *method, detail::member_or_null(request, "params"), raw, storage);
}

json remote_method_request(const job_store::GrantInfo& grant, const std::string& method,
                           const json& params, std::size_t raw_length) {
  return json{{"action", kRemoteMethodAction},
              {"grant_id", grant.id},
              {"controller", grant.controller},
              {"method", method},
              {"params", params},
              {"raw_length", raw_length}};
}

}  // namespace automation_host
