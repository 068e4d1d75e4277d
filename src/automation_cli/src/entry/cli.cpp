// The process entry of quillon-cli.
#include <sodium.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "automation_cli/cli.hpp"
#include "automation_client/client.hpp"
#include "automation_client/util.hpp"
#include "entry/commands.hpp"
#include "job_store/job_store.hpp"
#include "jvq_common/base/logger.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "mcp/server.hpp"
#include "vqk_defaults/defaults.hpp"

namespace automation_cli {

using nlohmann::json;

namespace entry {

// The exit status of a successful run.
int result_exit_status(const json& value, bool attach_mode) {
  std::optional<std::string> status;
  if (value.is_object()) {
    if (auto s = value.find("status"); s != value.end() && s->is_string())
      status = s->get<std::string>();
  }
  const json* exit_code = nullptr;
  if (value.is_object()) {
    if (auto e = value.find("exit_code"); e != value.end()) exit_code = &*e;
  }
  if (status && (*status == "failed" || *status == "cancelled" || *status == "timed_out" ||
                 *status == "unknown")) {
    if (exit_code && exit_code->is_number_integer()) {
      bool fits =
          exit_code->is_number_unsigned() ? exit_code->get<std::uint64_t>() <= INT64_MAX : true;
      if (fits) {
        std::int64_t code = exit_code->get<std::int64_t>();
        if (code >= 1 && code <= 255) return static_cast<int>(code);
      }
    }
    return 1;
  }
  if (!attach_mode) return 0;
  if (exit_code) {
    if (auto code = automation_client::unsigned_value(*exit_code); code && *code < 256)
      return static_cast<int>(*code);
  }
  return 0;
}

}  // namespace entry

namespace {

// One task thread: every front-end step runs there; stdio waits on the blocking pool.
jvq_common::Runtime::Options runtime_options() {
  jvq_common::Runtime::Options o;
  o.worker_threads = 1;
  o.name = "quillon-cli";
  return o;
}

int serve_mcp_front_end(const AutomationOps& ops) {
  // A closed standard output is a write error that ends the server, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<jvq_common::Runtime> runtime;
  try {
    runtime = std::make_unique<jvq_common::Runtime>(runtime_options());
  } catch (const std::exception& e) {
    automation_client::write_all(2, std::string("Quillon MCP runtime: ") + e.what() + "\n");
    return 1;
  }
  mcp::ServeOptions options;
  options.ops = &ops;
  auto served = runtime->block_on(mcp::serve_mcp(std::move(options)));
  int status = 0;
  if (!served) {
    automation_client::write_all(2, "Quillon MCP: " + served.error().message + "\n");
    status = 1;
  }
  runtime->shutdown();
  return status;
}

// Whether the words run a transfer as the MCP file tools' worker, which ends with
// kLostConnectionExit when the device or the way to it was lost: its job is then run again
// when the request is retried.
bool is_worker_transfer(const std::vector<std::string>& words) {
  return std::getenv("QUILLON_MCP_FILES") != nullptr && words.size() >= 2 && words[0] == "files" &&
         (words[1] == "upload" || words[1] == "download");
}

int command_line_front_end(std::vector<std::string> words, const AutomationOps& ops,
                           const CliSettings& settings, bool attach_mode) {
  const bool worker_transfer = is_worker_transfer(words);
  Result<json> outcome = jvq_common::fail("argument words must be UTF-8 text");
  bool text = true;
  for (const auto& word : words) text = text && jvq_common::utf8::is_valid(word);
  if (text) {
    try {
      auto runtime = std::make_unique<jvq_common::Runtime>(runtime_options());
      entry::CliContext context{ops, settings, 0, 2};
      outcome = runtime->block_on(entry::run_cli(std::move(words), context));
      // Nothing a task writes may follow the result.
      runtime->shutdown();
    } catch (const std::exception& e) {
      outcome = jvq_common::fail(e.what());
    }
  }
  if (!outcome) {
    automation_client::write_all(
        2,
        jvq_common::json::dump_compact(json{{"error", entry::error_text(outcome.error())}}) + "\n");
    const bool lost = worker_transfer && automation_client::is_lost_link(outcome.error());
    return lost ? job_store::kLostConnectionExit : 1;
  }
  if (!attach_mode) {
    automation_client::write_all(1, jvq_common::json::dump_compact(*outcome) + "\n");
  } else if (outcome->is_object() && outcome->contains("detached") &&
             (*outcome)["detached"] == true) {
    return 0;
  }
  return entry::result_exit_status(*outcome, attach_mode);
}

}  // namespace

int cli_main(int argc, char** argv, const AutomationOps& ops, const CliSettings& settings) {
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!words.empty() && words[0] == "--version") {
    automation_client::write_all(1, std::string(kCliVersion) + "\n");
    return 0;
  }
  const bool attach_mode = words.size() >= 2 && words[0] == "terminal" && words[1] == "attach";
  if (sodium_init() < 0) {
    automation_client::write_all(2, "cryptographic initialization failed\n");
    return 1;
  }
  // The MCP server logs from its own thread, so that no tool call waits on the file; a
  // command (which may put the terminal in raw mode and hold its own ending signals)
  // writes each line as it comes.
  const bool mcp = !words.empty() && words[0] == "mcp";
  auto logger = jvq_common::start_logger("automation-cli", jvq_common::config::log_dir(), mcp);
  if (settings.apply_server_defaults) {
    vqk_defaults::apply_builtin_ice_servers();
    vqk_defaults::apply_builtin_server_defaults();
  }
  int status = mcp ? serve_mcp_front_end(ops)
                   : command_line_front_end(std::move(words), ops, settings, attach_mode);
  logger.reset();
  return status;
}

}  // namespace automation_cli
