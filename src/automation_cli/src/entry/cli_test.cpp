// The command line as a user sees it: the scripted-device quillon-cli, run to its end.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "entry/commands.hpp"
#include "mcp/piped_process.hpp"
#include "testing/testing.hpp"

namespace automation_cli::entry {
namespace {

using nlohmann::json;

struct Case {
  // (A constructor with defaults: g++ 12 warns about members a braced list leaves out.)
  Case(std::string name, std::vector<std::string> words, int status, std::string out,
       std::string err = {}, bool err_prefix = false, std::string logged = {},
       std::vector<std::string> env = {}, std::string input = {})
      : name(std::move(name)),
        words(std::move(words)),
        status(status),
        out(std::move(out)),
        err(std::move(err)),
        err_prefix(err_prefix),
        logged(std::move(logged)),
        env(std::move(env)),
        input(std::move(input)) {}
  std::string name;
  std::vector<std::string> words;
  int status;
  std::string out;  // exact standard output (empty: nothing)
  std::string err;  // exact standard error, unless `err_prefix`
  bool err_prefix;
  std::string logged;  // a line the device saw
  std::vector<std::string> env;
  std::string input;
};

std::string error(const std::string& message) { return json{{"error", message}}.dump() + "\n"; }

class Cli : public ::testing::Test {
 protected:
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string path(const char* name) { return (home_.path() / name).string(); }

  void run_table(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::filesystem::remove(log_path());
      std::vector<std::string> env = c.env;
      env.push_back("HOME=" + home_.path().string());
      env.push_back("QUILLON_FAKE_CALL_LOG=" + log_path());
      auto ended = testing::run_fake_cli(c.words, c.input, env);
      EXPECT_EQ(ended.status, c.status);
      EXPECT_EQ(ended.out, c.out);
      if (c.err_prefix) {
        EXPECT_TRUE(ended.err.starts_with(c.err)) << ended.err;
      } else {
        EXPECT_EQ(ended.err, c.err);
      }
      if (!c.logged.empty()) {
        EXPECT_NE(read(log_path()).find(c.logged + "\n"), std::string::npos) << read(log_path());
      }
    }
  }
  std::string log_path() { return path("calls.log"); }

  quillon_testing::TempDir home_;
};

TEST_F(Cli, EntryAndExitStatus) {
  run_table({
      {"no words",
       {},
       0,
       R"({"commands":["devices","pair","exec","jobs","files","terminal","desktop","call","local","mcp"],"version":"2.18.2"})"
       "\n"},
      {"version first", {"--version", "jobs"}, 0, "2.18.2\n"},
      {"version later is an action word",
       {"jobs", "--version"},
       1,
       "",
       error("--device is required")},
      {"MCP in capitals is a command", {"MCP"}, 1, "", error("--device is required")},
      {"unknown command after connecting",
       {"foo", "--device", "123"},
       1,
       "",
       error("unknown command")},
      {"failed job gives its exit code",
       {"jobs", "wait", "--device", "123", "--id", "j"},
       2,
       R"({"exit_code":2,"id":"j","status":"failed"})"
       "\n",
       "hello\n"},
      {"exec follows the job",
       {"exec", "--device", "demo", "--command", "ls"},
       2,
       R"({"exit_code":2,"id":"job-1","status":"failed"})"
       "\n",
       "hello\n"},
      {"local job followed under the grant",
       {"jobs", "get", "--follow", "--device", "1", "--id", "local:x"},
       0,
       R"({"exit_code":0,"id":"local:x","owner":"grant-1","status":"succeeded"})"
       "\n",
       "copied\n"},
      {"grant replaced while waiting",
       {"jobs", "wait", "--device", "1", "--id", "local:x"},
       1,
       "",
       error("transfer authorization changed while waiting"),
       false,
       "",
       {"QUILLON_FAKE_GRANT_ROTATE=1"}},
      {"terminal attach: exit code", {"terminal", "attach", "--device", "1", "--id", "t"}, 5, ""},
      {"terminal attach: detached",
       {"terminal", "attach", "--device", "1", "--terminal-id", "detach"},
       0,
       ""},
      {"terminal attach without an ID",
       {"terminal", "attach", "--device", "1"},
       1,
       "",
       error("--terminal-id is required")},
      {"device resolution fails",
       {"exec", "--device", "nosuch", "--command", "ls"},
       1,
       "",
       error("device name matched 0 devices; use its stable device ID")},
      {"a word that is not UTF-8",
       {"exec", "--device", "\xff"},
       1,
       "",
       error("argument words must be UTF-8 text")},
      {"login fails",
       {"devices", "info", "--device", "999"},
       1,
       "",
       error("automation login rejected: not approved")},
  });
}

TEST(ResultExitStatus, EndedJobsAndAttachResults) {
  struct Case {
    const char* value;
    bool attach;
    int status;
  } cases[] = {
      {R"({"status":"failed","exit_code":0})", false, 1},
      {R"({"status":"failed","exit_code":7})", false, 7},
      {R"({"status":"failed","exit_code":255})", false, 255},
      {R"({"status":"failed","exit_code":256})", false, 1},
      {R"({"status":"failed","exit_code":300})", false, 1},
      {R"({"status":"failed","exit_code":-2})", false, 1},
      {R"({"status":"failed","exit_code":2.5})", false, 1},
      {R"({"status":"failed","exit_code":18446744073709551615})", false, 1},
      {R"({"status":"failed"})", false, 1},
      {R"({"status":"cancelled"})", false, 1},
      {R"({"status":"unknown","exit_code":3})", false, 3},
      {R"({"status":"timed_out","exit_code":0})", true, 1},
      {R"({"status":"succeeded","exit_code":3})", false, 0},
      {R"([1])", false, 0},
      {R"("failed")", false, 0},
      {R"({"status":"exited","exit_code":5})", true, 5},
      {R"({"status":"exited","exit_code":0})", true, 0},
      {R"({"exit_code":256})", true, 0},
      {R"({"exit_code":-1})", true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(result_exit_status(json::parse(c.value), c.attach), c.status)
        << c.value << (c.attach ? " (attach)" : "");
}

TEST_F(Cli, Grammar) {
  const std::string deeply_nested =
      std::string(65000, '[') + std::string(65000, ']');  // within one argument's limit
  run_table({
      {"jobs --id 5: --id is the action",
       {"jobs", "--id", "5"},
       1,
       "",
       error("unexpected argument 5")},
      {"value missing", {"pair", "--device"}, 1, "", error("option value is missing")},
      {"short word", {"exec", "-h"}, 1, "", error("unexpected argument -h")},
      {"empty action word", {"jobs", "", "--id", "1"}, 1, "", error("unexpected argument ")},
      {"local without operation", {"local"}, 1, "", error("local JSON operation is required")},
      {"local that is not JSON",
       {"local", "{bad"},
       1,
       "",
       "{\"error\":\"parse error at line 1, column 2",
       true},
      {"local ignores --device",
       {"local", R"({"a":1})", "--device", "1"},
       0,
       R"({"answered":{"a":1}})"
       "\n"},
      {"local error",
       {"local", R"({"action":"unavailable"})"},
       1,
       "",
       error("Quillon background user process is unavailable")},
      {"devices alone lists",
       {"devices"},
       0,
       R"({"data":[{"hostname":"demo","id":"123","platform":"Linux"}]})"
       "\n"},
      {"devices refresh lists",
       {"devices", "refresh"},
       0,
       R"({"data":[{"hostname":"demo","id":"123","platform":"Linux"}]})"
       "\n"},
      {"devices info needs a device", {"devices", "info"}, 1, "", error("--device is required")},
      {"devices info",
       {"devices", "info", "--device", "DEMO"},
       0,
       R"({"grant":{"id":"grant-1","name":"Quillon CLI / MCP","scopes":["exec","files_read","files_write","screenshot","input"]},"hostname":"demo","id":"123","platform":"Linux"})"
       "\n"},
      {"--params takes --json as its value",
       {"call", "--device", "1", "--method", "x", "--params", "--json"},
       1,
       "",
       "{\"error\":\"parse error",
       true},
      {"call",
       {"call", "--device", "1", "--method", "m", "--params", "[1]"},
       0,
       R"({"method":"m","params":[1]})"
       "\n"},
      {"call without method", {"call", "--device", "1"}, 1, "", error("--method is required")},
      // Written out again for the request, a value nested deeper than the readers take is
      // refused where it is read.
      {"local nested too deep", {"local", deeply_nested}, 1, "", error("recursion limit exceeded")},
      {"call params nested too deep",
       {"call", "--device", "1", "--method", "m", "--params", deeply_nested},
       1,
       "",
       error("recursion limit exceeded")},
      {"the last value wins",
       {"pair", "--device", "1", "--name", "A", "--name", "B"},
       0,
       R"({"device_id":"1","grant":{"device":"1","id":"grant-1"},"paired":true})"
       "\n",
       "Approve pairing p-1 in AI / MCP settings on 1\n",
       false,
       R"(pair.request {"name":"B","scopes":["exec","files_read","files_write","screenshot","input"]})",
       {"QUILLON_FAKE_PAIR_PAUSE_MS=10"}},
      {"pair keeps polling a rejected answer until the deadline",
       {"pair", "--device", "1"},
       1,
       "",
       "Approve pairing p-1 in AI / MCP settings on 1\n" + error("pairing approval timed out"),
       false,
       "",
       {"QUILLON_FAKE_PAIR_STATE=rejected", "QUILLON_FAKE_PAIR_PAUSE_MS=20",
        "QUILLON_FAKE_PAIR_TIMEOUT_MS=200"}},
      {"jobs get numbers",
       {"jobs", "get", "--device", "1", "--id", "abc", "--cursor", "12x", "--wait-ms", "+7"},
       0,
       R"({"events":[{"text":"hel"}],"has_more":false,"job":{"id":"abc","status":"running"},"next_cursor":1})"
       "\n",
       "",
       false,
       R"(jobs.get {"cursor":0,"job_id":"abc","wait_ms":7})"},
      {"jobs logs without output is a get",
       {"jobs", "logs", "--device", "1", "--id", "abc"},
       0,
       R"({"events":[{"text":"hel"}],"has_more":false,"job":{"id":"abc","status":"running"},"next_cursor":1})"
       "\n",
       "",
       false,
       R"(jobs.get {"cursor":0,"job_id":"abc","wait_ms":0})"},
      {"jobs cancel of a local job",
       {"jobs", "cancel", "--device", "1", "--id", "local:abc"},
       0,
       R"({"events":[{"text":"copied\n"}],"has_more":false,"job":{"exit_code":0,"id":"local:abc","owner":"grant-1","status":"succeeded"},"next_cursor":1})"
       "\n",
       "",
       false,
       R"(local jobs.cancel {"cursor":0,"job_id":"local:abc","wait_ms":0})"},
      {"jobs cancel on the device",
       {"jobs", "cancel", "--device", "1", "--id", "abc"},
       0,
       R"({"method":"jobs.cancel","params":{"cursor":0,"job_id":"abc","wait_ms":0}})"
       "\n"},
      {"desktop options become parameters",
       {"desktop", "click", "--device", "1", "--x", "10", "--y", "-5", "--session-id", "s",
        "--json", "--z", "1.5", "----w", "true"},
       0,
       R"({"method":"desktop.click","params":{"session_id":"s","w":"true","x":10,"y":-5,"z":"1.5"}})"
       "\n"},
      {"options replace --params members",
       {"terminal", "read", "--device", "1", "--params", R"({"cursor":1,"a":2})", "--cursor", "3"},
       0,
       R"({"method":"terminal.read","params":{"a":2,"cursor":3}})"
       "\n"},
      {"terminal list",
       {"terminal", "list", "--device", "1"},
       0,
       R"({"method":"terminal.list","params":{}})"
       "\n"},
      {"terminal alone is terminal list, and needs a device",
       {"terminal"},
       1,
       "",
       error("--device is required")},
      {"--stdin outside terminal write",
       {"desktop", "key", "--device", "1", "--stdin"},
       1,
       "",
       error("--stdin is only supported by terminal write")},
      {"--stdin with text",
       {"terminal", "write", "--device", "1", "--stdin", "--text", "x"},
       1,
       "",
       error("--stdin cannot be combined with text or data_base64")},
      {"--stdin empty",
       {"terminal", "write", "--device", "1", "--stdin", "--terminal-id", "t"},
       0,
       R"({"method":"terminal.write","params":{"data_base64":"","terminal_id":"t"}})"
       "\n"},
      {"--stdin data",
       {"terminal", "write", "--device", "1", "--stdin"},
       0,
       R"({"method":"terminal.write","params":{"data_base64":"aGk="}})"
       "\n",
       "",
       false,
       "",
       {},
       "hi"},
      {"--stdin at the limit",
       {"terminal", "write", "--device", "1", "--stdin", "--fake_error", "sent"},
       1,
       "",
       error("sent"),
       false,
       "",
       {},
       std::string(65536, 'a')},
      {"--stdin over the limit",
       {"terminal", "write", "--device", "1", "--stdin"},
       1,
       "",
       error("terminal input exceeds 64KiB"),
       false,
       "",
       {},
       std::string(65537, 'a')},
      {"screenshot without --output",
       {"desktop", "screenshot", "--device", "1"},
       1,
       "",
       error("--output is required to save the screenshot"),
       false,
       R"(desktop.screenshot {})"},
      {"files stat",
       {"files", "stat", "--device", "1", "--path", "a", "--request-key", "k"},
       0,
       R"({"method":"files.stat","params":{"path":"a"}})"
       "\n",
       "request_key=k\n"},
      {"files list defaults to the desktop",
       {"files", "list", "--device", "1", "--request-key", "k"},
       0,
       R"({"method":"files.list","params":{"path":"desktop"}})"
       "\n",
       "request_key=k\n"},
      {"upload needs a source",
       {"files", "upload", "--device", "1", "--request-key", "k", "--to", "x"},
       1,
       "",
       "request_key=k\n" + error("--source is required")},
      {"upload needs a destination",
       {"files", "upload", "--device", "1", "--request-key", "k", "--source", "x"},
       1,
       "",
       "request_key=k\n" + error("--to is required")},
      {"download needs a source",
       {"files", "download", "--device", "1", "--request-key", "k"},
       1,
       "",
       "request_key=k\n" + error("--from is required")},
      {"download needs an output",
       {"files", "download", "--device", "1", "--request-key", "k", "--from", "a"},
       1,
       "",
       "request_key=k\n" + error("--output is required")},
      {"upload",
       {"files", "upload", "--device", "1", "--request-key", "k", "--source", "a", "--to", "b",
        "--overwrite"},
       0,
       R"({"upload":{"mcp_files":true,"overwrite":true,"request_key":"k","source":"a","to":"b"}})"
       "\n",
       "request_key=k\n",
       false,
       "",
       {"QUILLON_MCP_FILES=1"}},
  });
}

TEST_F(Cli, FreshRequestKeyIsAUuid) {
  auto ended = testing::run_fake_cli({"files", "stat", "--device", "1"}, "",
                                     {"HOME=" + home_.path().string()});
  ASSERT_EQ(ended.status, 0);
  ASSERT_EQ(ended.err.size(), std::string("request_key=").size() + 36 + 1) << ended.err;
  EXPECT_EQ(ended.err[12 + 14], '4');  // version 4, lower-case hyphenated
  EXPECT_EQ(ended.err.find_first_of("ABCDEF"), std::string::npos);
}

TEST_F(Cli, ExecOptions) {
  const std::vector<std::string> base = {"exec", "--device", "1", "--detach", "--request-key", "k"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> w = base;
    w.insert(w.end(), more.begin(), more.end());
    return w;
  };
  auto started = [](const std::string& spec) {
    return R"({"id":"job-1","spec":)" + spec +
           R"(,"status":"queued"})"
           "\n";
  };
  run_table({
      {"command only", with({"--command", "ls -l /"}), 0,
       started(R"({"command":"ls -l /","cwd":"~","request_key":"k","timeout_ms":3600000})")},
      {"program with everything",
       with({"--program", "/bin/echo", "--args", R"(["a","b"])", "--cwd", "/tmp", "--depends-on",
             "[]", "--resource-group", "g", "--label", "L", "--shell", "sh", "--env",
             R"({"A":"1"})", "--timeout-ms", "+0"}),
       0,
       started(
           R"({"args":["a","b"],"cwd":"/tmp","depends_on":[],"env":{"A":"1"},"label":"L","program":"/bin/echo","request_key":"k","resource_group":"g","shell":"sh","timeout_ms":0})")},
      {"largest timeout", with({"--command", "x", "--timeout-ms", "18446744073709551615"}), 0,
       started(R"({"command":"x","cwd":"~","request_key":"k","timeout_ms":18446744073709551615})")},
      {"neither", base, 1, "", error("provide exactly one of --command or --program")},
      {"both, one empty", with({"--command", "", "--program", "p"}), 1, "",
       error("provide exactly one of --command or --program")},
      {"empty timeout", with({"--command", "x", "--timeout-ms", ""}), 1, "",
       error("invalid --timeout-ms: cannot parse integer from empty string")},
      {"negative timeout", with({"--command", "x", "--timeout-ms", "-1"}), 1, "",
       error("invalid --timeout-ms: invalid digit found in string")},
      {"lone plus", with({"--command", "x", "--timeout-ms", "+"}), 1, "",
       error("invalid --timeout-ms: invalid digit found in string")},
      {"exponent", with({"--command", "x", "--timeout-ms", "1e3"}), 1, "",
       error("invalid --timeout-ms: invalid digit found in string")},
      {"too large", with({"--command", "x", "--timeout-ms", "18446744073709551616"}), 1, "",
       error("invalid --timeout-ms: number too large to fit in target type")},
      {"args not strings", with({"--program", "p", "--args", "[1]"}), 1, "",
       "{\"error\":\"--args requires a JSON array of strings: ", true},
      {"args null", with({"--program", "p", "--args", "null"}), 1, "",
       "{\"error\":\"--args requires a JSON array of strings: ", true},
      {"args unterminated", with({"--program", "p", "--args", "[\"a\""}), 1, "",
       "{\"error\":\"--args requires JSON: ", true},
      {"depends-on not strings", with({"--program", "p", "--depends-on", "{}"}), 1, "",
       "{\"error\":\"--depends-on requires a JSON array of strings: ", true},
      {"env with a number", with({"--program", "p", "--env", R"({"a":1})"}), 1, "",
       "{\"error\":\"--env requires a JSON object with string values: ", true},
      {"env an array", with({"--program", "p", "--env", "[]"}), 1, "",
       "{\"error\":\"--env requires a JSON object with string values: ", true},
      {"args with a command", with({"--command", "x", "--args", "[]"}), 1, "",
       error("--args requires --program")},
      {"bad args with a command report the JSON", with({"--command", "x", "--args", "["}), 1, "",
       "{\"error\":\"--args requires JSON: ", true},
      {"args nested beyond the reader's limit",
       with({"--program", "p", "--args", std::string(128, '[') + std::string(128, ']')}), 1, "",
       error("--args requires JSON: recursion limit exceeded")},
  });
}

TEST_F(Cli, OutputFiles) {
  std::string logs = path("job.log");
  run_table({
      {"jobs logs saved",
       {"jobs", "logs", "--device", "1", "--id", "j", "--output", logs},
       0,
       json{{"bytes", 5}, {"output_truncated", false}, {"saved", logs}}.dump() + "\n",
       "",
       false,
       R"(jobs.logs {"job_id":"j","offset":3,"stream":"stdout"})"},
  });
  EXPECT_EQ(read(logs),
            "abc\xff"
            "A");
  run_table({
      {"jobs logs refuses an existing file",
       {"jobs", "logs", "--device", "1", "--id", "j", "--output", logs},
       1,
       "",
       error("File exists (os error 17)")},
  });
  EXPECT_FALSE(std::filesystem::exists(log_path()));  // nothing was sent
  std::string shot = path("shot.png");
  run_table({
      {"screenshot saved",
       {"desktop", "screenshot", "--device", "1", "--output", shot},
       0,
       R"({"height":1,"screenshot_id":"shot-1","width":2})"
       "\n"},
  });
  EXPECT_EQ(read(shot), std::string("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace
}  // namespace automation_cli::entry
