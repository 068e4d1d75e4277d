#include "entry/commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "automation_client/jobs.hpp"
#include "automation_client/util.hpp"
#include "entry/exec_options.hpp"
#include "entry/words.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace automation_cli::entry {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxStdinBytes = 65'536;

// Bounded: the value is written out again for the request, and a text nested as deep as
// an argument allows would overflow the stack there.
[[nodiscard]] Result<json> parse_json_text(const std::string& text) {
  auto value = jvq_common::json::parse_value(text);
  if (!value)
    return jvq_common::fail(
        std::string(jvq_common::json::without_reader_prefix(value.error().message)));
  return value;
}

std::string request_key_or_uuid(const OptionTable& options) {
  if (const std::string* key = option(options, "--request-key")) return *key;
  return jvq_common::Uuid::new_v4().to_string();
}

// A decimal signed 64-bit integer, whole text.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - (c - '0')) / 10)
      return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  constexpr std::uint64_t kMax =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative && magnitude > kMax) return std::nullopt;
  if (negative && magnitude > kMax + 1) return std::nullopt;
  if (negative)
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::string parameter_key(std::string name) {
  while (name.starts_with("--")) name.erase(0, 2);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

void write_line(int fd, const std::string& text) { automation_client::write_all(fd, text + "\n"); }

asio::awaitable<void> pause(std::chrono::milliseconds how_long) {
  asio::steady_timer timer(co_await asio::this_coro::executor, how_long);
  co_await timer.async_wait(asio::use_awaitable);
}

struct Run {
  const CliContext& ctx;
  const CommandLine& line;
  DeviceLink& link;

  const AutomationOps& ops() const { return ctx.ops; }
  const std::string* opt(const char* name) const { return option(line.options, name); }
  bool has(const char* name) const { return line.options.contains(name); }

  AsyncResult<RemoteReply> call(std::string method, json params) {
    co_return co_await ops().automation_call(link, std::move(method), std::move(params),
                                             std::string());
  }

  AsyncResult<json> result_of(std::string method, json params) {
    auto reply = co_await call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    co_return std::move(reply->result);
  }

  AsyncResult<json> devices_info() {
    auto grant = co_await result_of("grant.info", json::object());
    if (!grant) co_return grant;
    co_return json{{"id", link.device_id},
                   {"hostname", link.hostname},
                   {"platform", link.platform},
                   {"grant", std::move(*grant)}};
  }

  AsyncResult<json> pair() {
    const std::string* name = opt("--name");
    json params = {{"name", name ? *name : "Quillon CLI / MCP"},
                   {"scopes", {"exec", "files_read", "files_write", "screenshot", "input"}}};
    auto requested = co_await result_of("pair.request", std::move(params));
    if (!requested) co_return requested;
    if (!requested->is_object() || !requested->contains("pairing_id") ||
        !(*requested)["pairing_id"].is_string()) {
      co_return jvq_common::fail("missing pairing ID");
    }
    std::string pairing_id = (*requested)["pairing_id"].get<std::string>();
    write_line(ctx.err_fd,
               "Approve pairing " + pairing_id + " in AI / MCP settings on " + link.device_id);
    auto deadline = std::chrono::steady_clock::now() + ctx.settings.pair_timeout;
    for (;;) {
      json poll = {{"pairing_id", pairing_id}};
      auto answer = co_await result_of("pair.poll", std::move(poll));
      if (!answer) co_return answer;
      if (answer->is_object() && answer->contains("state") && (*answer)["state"] == "approved") {
        // Moved, not copied: the one copy of the secret is wiped where it is stored.
        json credential = nullptr;
        if (auto it = answer->find("credential"); it != answer->end()) credential = std::move(*it);
        auto grant = ops().store_credential(link.device_id, std::move(credential));
        if (!grant) co_return std::unexpected(grant.error());
        co_return json{
            {"device_id", link.device_id}, {"paired", true}, {"grant", std::move(*grant)}};
      }
      if (std::chrono::steady_clock::now() >= deadline)
        co_return jvq_common::fail("pairing approval timed out");
      co_await pause(ctx.settings.pair_pause);
    }
  }

  AsyncResult<json> call_command() {
    const std::string* method = opt("--method");
    if (!method) co_return jvq_common::fail("--method is required");
    const std::string* params_text = opt("--params");
    auto params = parse_json_text(params_text ? *params_text : "{}");
    if (!params) co_return params;
    co_return co_await result_of(*method, std::move(*params));
  }

  AsyncResult<json> exec() {
    auto spec = parse_exec_options(line.options);
    if (!spec) co_return spec;
    (*spec)["request_key"] = request_key_or_uuid(line.options);
    auto started = co_await result_of("exec.start", std::move(*spec));
    if (!started) co_return started;
    if (has("--detach")) co_return started;
    if (!started->is_object() || !started->contains("id") || !(*started)["id"].is_string()) {
      co_return jvq_common::fail("missing task ID");
    }
    co_return co_await automation_client::follow_job(
        ops(), link, (*started)["id"].get<std::string>(), ctx.err_fd);
  }

  AsyncResult<json> jobs() {
    const std::string& action = line.action;
    std::string method = action == "archive"                   ? "jobs.archive"
                         : action == "cancel"                  ? "jobs.cancel"
                         : action == "list"                    ? "jobs.list"
                         : action == "logs" && has("--output") ? "jobs.logs"
                                                               : "jobs.get";
    const std::string* id = opt("--id");
    std::string job_id = id ? *id : "";
    if (method == "jobs.logs") co_return co_await save_logs(job_id);
    if (has("--follow") || action == "wait")
      co_return co_await automation_client::follow_job(ops(), link, job_id, ctx.err_fd);
    json params = {{"job_id", job_id},
                   {"cursor", parse_decimal_u64(opt("--cursor")).value_or(0)},
                   {"wait_ms", parse_decimal_u64(opt("--wait-ms")).value_or(0)}};
    if (automation_client::is_local_job_id(json(job_id)))
      co_return co_await automation_client::local_job_call_under_grant(ops(), link, method, params);
    co_return co_await result_of(method, std::move(params));
  }

  AsyncResult<json> save_logs(const std::string& job_id) {
    const std::string path = *opt("--output");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) co_return jvq_common::fail(automation_client::os_error_text(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    const std::string* stream = opt("--stream");
    std::uint64_t offset = 0;
    for (;;) {
      json params = {
          {"job_id", job_id}, {"stream", stream ? *stream : "stdout"}, {"offset", offset}};
      auto reply = co_await call("jobs.logs", std::move(params));
      if (!reply) co_return std::unexpected(reply.error());
      auto write = [fd, raw = std::move(reply->raw)]() -> Result<void> {
        if (!automation_client::write_all(fd, raw))
          return jvq_common::fail(automation_client::os_error_text(errno));
        return {};
      };
      auto written =
          co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(write));
      if (!written) co_return std::unexpected(written.error());
      const json& result = reply->result;
      std::optional<std::uint64_t> next;
      if (result.is_object() && result.contains("next_offset"))
        next = automation_client::unsigned_value(result["next_offset"]);
      if (!next) co_return jvq_common::fail("log offset missing");
      offset = *next;
      if (result.contains("eof") && result["eof"] == true) {
        auto flush = [fd]() -> Result<void> {
          if (::fsync(fd) != 0 && errno != EINVAL)
            return jvq_common::fail(automation_client::os_error_text(errno));
          return {};
        };
        auto flushed =
            co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(flush));
        if (!flushed) co_return std::unexpected(flushed.error());
        json truncated =
            result.contains("output_truncated") ? result["output_truncated"] : json(nullptr);
        co_return json{
            {"saved", path}, {"bytes", offset}, {"output_truncated", std::move(truncated)}};
      }
    }
  }

  AsyncResult<json> files() {
    std::string request_key = request_key_or_uuid(line.options);
    write_line(ctx.err_fd, "request_key=" + request_key);
    const bool overwrite = has("--overwrite");
    const bool mcp_files = std::getenv("QUILLON_MCP_FILES") != nullptr;
    if (line.action == "upload") {
      const std::string* source = opt("--source");
      if (!source) co_return jvq_common::fail("--source is required");
      const std::string* to = opt("--to");
      if (!to) co_return jvq_common::fail("--to is required");
      UploadRequest request{*source, *to, request_key, overwrite, mcp_files};
      co_return co_await ops().upload_path(link, std::move(request));
    }
    if (line.action == "download") {
      const std::string* from = opt("--from");
      if (!from) co_return jvq_common::fail("--from is required");
      const std::string* output = opt("--output");
      if (!output) co_return jvq_common::fail("--output is required");
      DownloadRequest request{*from, *output, request_key, overwrite, mcp_files};
      co_return co_await ops().download_path(link, std::move(request));
    }
    const std::string* path = opt("--path");
    json params = {{"path", path ? *path : "desktop"}};
    co_return co_await result_of("files." + line.action, std::move(params));
  }

  AsyncResult<json> terminal_attach() {
    const std::string* id = opt("--terminal-id");
    if (!id) id = opt("--id");
    if (!id) co_return jvq_common::fail("--terminal-id is required");
    co_return co_await ops().attach_terminal(link, *id);
  }

  AsyncResult<json> read_stdin() {
    int fd = ctx.in_fd;
    auto job = [fd]() -> Result<std::string> {
      std::string data;
      char buf[8192];
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return jvq_common::fail(automation_client::os_error_text(errno));
        if (n == 0) return data;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > kMaxStdinBytes) return jvq_common::fail("terminal input exceeds 64KiB");
      }
    };
    auto data = co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(job));
    if (!data) co_return std::unexpected(data.error());
    co_return json(jvq_common::base64::encode(*data));
  }

  AsyncResult<json> remote_request() {
    json params = json::object();
    if (const std::string* text = opt("--params")) {
      auto parsed = parse_json_text(*text);
      if (!parsed) co_return parsed;
      params = std::move(*parsed);
    }
    json merged = json::object();
    for (const auto& [name, value] : line.options) {
      if (name == "--json" || name == "--stdin" || name == "--device" || name == "--params" ||
          name == "--output") {
        continue;
      }
      auto number = parse_i64(value);
      merged[parameter_key(name)] = number ? json(*number) : json(value);
    }
    const bool use_stdin = has("--stdin");
    if (!merged.empty() || use_stdin) {
      if (params.is_null()) params = json::object();
      if (!params.is_object()) co_return jvq_common::fail("--params must be a JSON object");
      for (auto& [k, v] : merged.items()) params[k] = v;
    }
    if (use_stdin) {
      if (line.command != "terminal" || line.action != "write") {
        co_return jvq_common::fail("--stdin is only supported by terminal write");
      }
      if (params.contains("text") || params.contains("data_base64")) {
        co_return jvq_common::fail("--stdin cannot be combined with text or data_base64");
      }
      auto data = co_await read_stdin();
      if (!data) co_return data;
      params["data_base64"] = std::move(*data);
    }
    auto reply = co_await call(line.command + "." + line.action, std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    if (reply->raw.empty()) co_return std::move(reply->result);
    const std::string* output = opt("--output");
    if (!output) co_return jvq_common::fail("--output is required to save the screenshot");
    auto save = [path = *output, raw = std::move(reply->raw)]() -> Result<void> {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) return jvq_common::fail(automation_client::os_error_text(errno));
      bool ok = automation_client::write_all(fd, raw);
      int err = errno;
      if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
      }
      if (!ok) return jvq_common::fail(automation_client::os_error_text(err));
      return {};
    };
    auto saved = co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(save));
    if (!saved) co_return std::unexpected(saved.error());
    co_return std::move(reply->result);
  }

  AsyncResult<json> dispatch() {
    const std::string& c = line.command;
    if (c == "devices") co_return co_await devices_info();
    if (c == "pair") co_return co_await pair();
    if (c == "call") co_return co_await call_command();
    if (c == "exec") co_return co_await exec();
    if (c == "jobs") co_return co_await jobs();
    if (c == "files") co_return co_await files();
    if (c == "terminal" && line.action == "attach") co_return co_await terminal_attach();
    if (c == "terminal" || c == "desktop") co_return co_await remote_request();
    co_return jvq_common::fail("unknown command");
  }
};

}  // namespace

std::string error_text(const jvq_common::Error& error) {
  return jvq_common::error_chain_text(error);
}

AsyncResult<json> run_cli(std::vector<std::string> words, CliContext ctx) {
  if (words.empty()) {
    co_return json{{"version", kCliVersion},
                   {"commands",
                    {"devices", "pair", "exec", "jobs", "files", "terminal", "desktop", "call",
                     "local", "mcp"}}};
  }
  if (words[0] == "local") {
    if (words.size() < 2) co_return jvq_common::fail("local JSON operation is required");
    auto operation = parse_json_text(words[1]);
    if (!operation) co_return operation;
    co_return co_await ctx.ops.query_background_process(std::move(*operation));
  }
  auto line = read_words(words);
  if (!line) co_return std::unexpected(line.error());
  if (line->command == "devices" && line->action != "info")
    co_return co_await ctx.ops.fetch_account_devices();
  const std::string* device = option(line->options, "--device");
  if (!device) co_return jvq_common::fail("--device is required");
  auto device_id = co_await ctx.ops.find_account_device(*device);
  if (!device_id) co_return std::unexpected(device_id.error());
  auto link = co_await ctx.ops.connect_automation(*device_id);
  if (!link) co_return std::unexpected(link.error());
  Run run{ctx, *line, *link};
  co_return co_await run.dispatch();
}

}  // namespace automation_cli::entry
