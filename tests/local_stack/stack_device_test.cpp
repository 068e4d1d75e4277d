// The local stack's device as a controller meets it: the doubles and the built quillon-cli
// in namespaces of their own (loopback only, /tmp in memory, an unprivileged user), as
// tests/local_stack/run starts them, one stack per test. QUILLON_LOCAL_STACK_BIN points
// at another directory of the three executables.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/config/password_security.hpp"
#include "testing/testing.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using quillon_testing::Child;
using quillon_testing::run_command;
using quillon_testing::wait_until;

constexpr const char* kStageEnv = "QUILLON_STACK_TEST_STAGE";

// An empty variable counts as unset and falls back to the directory compiled in.
fs::path bin_dir() {
  const char* given = std::getenv("QUILLON_LOCAL_STACK_BIN");
  return given && *given ? fs::path(given) : fs::path(LOCAL_STACK_BIN);
}

// A file that cannot be opened reads as empty, which lets a test poll for output that a child has
// not created yet.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One stack: its doubles a child of the test, its state (pairing, jobs) in `dir`.
class Stack {
 public:
  Stack() {
    // mkdtemp writes the unique suffix over the X's, so this has to be a writable array and not a
    // pointer to the literal.
    char name[] = "/tmp/stack-test.XXXXXX";
    if (!::mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    dir_ = name;
    // This directory becomes HOME for the test process and the programs it starts, so what they
    // keep under the home directory stays inside this stack.
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "files");
    ::setenv("HOME", (dir_ / "home").c_str(), 1);
  }
  ~Stack() {
    // The doubles have to end before their log is read, since a leak report is written only as a
    // process exits.
    if (doubles_ && doubles_->running()) stop();
    doubles_.reset();
    // The doubles and the device's host agent write here: a sanitizer's report fails the test.
    const std::string log = read_file(dir_ / "doubles.log");
    // UndefinedBehaviorSanitizer's messages say "runtime error:" and need not contain the word
    // "Sanitizer", hence the two searches.
    if (log.find("Sanitizer") != std::string::npos ||
        log.find("runtime error:") != std::string::npos)
      ADD_FAILURE() << log;
    std::error_code ec;
    // The error_code overload is used because an exception must not leave a destructor.
    fs::remove_all(dir_, ec);
  }

  const fs::path& dir() const { return dir_; }

  // Starts the doubles and pairs once; false (with the doubles' log) when they do not come up.
  ::testing::AssertionResult start() {
    const fs::path ready = dir_ / "ready";
    // A ready file left by an earlier start would end the wait below before the new doubles are
    // up.
    fs::remove(ready);
    Child::Options o;
    o.stderr_file = dir_ / "doubles.log";
    o.stdout_file = dir_ / "doubles.out";
    doubles_ = std::make_unique<Child>(
        std::vector<std::string>{(bin_dir() / "local_stack_doubles").string(), "--state",
                                 (dir_ / "stack").string(), "--key", LOCAL_STACK_KEY,
                                 "--files-root", (dir_ / "files").string(), "--ready",
                                 ready.string()},
        o);
    // The wait also ends when the doubles exit, so a crash at startup is reported at once instead
    // of after 60 s. The second look at the file tells success from that case.
    if (!wait_until([&] { return fs::exists(ready) || !doubles_->running(); }, 60s) ||
        !fs::exists(ready))
      return ::testing::AssertionFailure()
             << "the doubles did not start: " << read_file(dir_ / "doubles.log");
    // The first line holds a three-character prefix and then the path of the CA file. With the
    // newline at index 14, substr(3, 11) takes the 11 characters between them. SSL_CERT_FILE is
    // the variable from which OpenSSL takes its default CA file, and programs started from here on
    // inherit it.
    const std::string ca = read_file(ready);
    ::setenv("SSL_CERT_FILE", ca.substr(3, ca.find('\n') - 3).c_str(), 1);
    // The state directory is the same on every start, so a restarted stack still knows the
    // pairing. The flag is set only after success, so a failed pairing is tried again by the next
    // start.
    if (!paired_) {
      auto r = run_command({cli(), "pair", "--device", "demo"}, 60s);
      if (r.exit_code != 0) return ::testing::AssertionFailure() << "pairing failed: " << r.out;
      paired_ = true;
    }
    return ::testing::AssertionSuccess();
  }

  // SIGTERM to the doubles; their wait status, none when they do not end within 30 s.
  std::optional<int> stop() {
    // The stack must have been started before: doubles_ is null until then.
    doubles_->kill(SIGTERM);
    auto status = doubles_->wait(30s);
    return status;
  }

  std::string log() const { return read_file(dir_ / "doubles.log"); }

  static std::string cli() { return (bin_dir() / "quillon-cli").string(); }

  // One signed method through quillon-cli: its result, or {"error": message}.
  json call(const std::string& method, const json& params) {
    // A failure is printed on standard error.
    auto r = run_command({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", cli(), "call", "--device",
                          "demo", "--method", method, "--params", params.dump()},
                         60s);
    // Standard output and standard error arrive merged, so lines that are not JSON are skipped and
    // the last one that parses is the result. With exceptions turned off, parse marks a bad line
    // as discarded.
    std::istringstream lines(r.out);
    json value;
    for (std::string line; std::getline(lines, line);)
      if (auto v = json::parse(line, nullptr, false); !v.is_discarded()) value = std::move(v);
    // The raw text is wrapped as an error, so error_of finds it and a failed assertion shows what
    // the command printed.
    if (value.is_null()) return json{{"error", "no JSON from quillon-cli: " + r.out}};
    return value;
  }

 private:
  fs::path dir_;
  std::unique_ptr<Child> doubles_;
  bool paired_ = false;
};

// Gives the empty string when there is no error, and also when the reply is no object or its error
// is not a string.
std::string error_of(const json& r) {
  return r.is_object() && r.contains("error") && r["error"].is_string()
             ? r["error"].get<std::string>()
             : std::string();
}

// Needs an object, as value() throws on other JSON types. Missing or invalid base64 gives an empty
// string.
std::string decode(const json& r) {
  auto bytes = jvq_common::base64::decode(r.value("data_base64", std::string()));
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A FIFO standing for a terminal's keyboard: the write end stays open until destruction,
// so the attach never sees its input end.
class Keyboard {
 public:
  explicit Keyboard(fs::path path) : path_(std::move(path)) {
    ::mkfifo(path_.c_str(), 0600);
    // On Linux a read-write open of a FIFO returns at once, where a write-only open would wait for
    // a reader; the keyboard can thus exist before the attach does. O_CLOEXEC keeps children from
    // inheriting this descriptor.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~Keyboard() {
    if (fd_ >= 0) ::close(fd_);
  }
  const fs::path& path() const { return path_; }
  // Text typed before the attach reads its input waits in the FIFO's buffer. A failed ASSERT_EQ
  // leaves this function only, so the calling test goes on.
  void type(const std::string& text) {
    ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size()));
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// GoogleTest builds a new fixture for each test, so no test sees the jobs or terminals of another.
// A fatal failure in SetUp keeps the test body from running.
class StackDevice : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stack.start()); }
  Stack stack;

  // Reads a terminal until it has ended: all output and the last answer.
  std::pair<std::string, json> read_to_end(const std::string& id) {
    std::string output;
    json last;
    std::uint64_t cursor = 0;
    // Each read asks to wait up to 5 s, so 30 of them give a slow shell about 150 s. A terminal
    // that is still running after that shows in the last answer, which the caller checks.
    for (int i = 0; i < 30; ++i) {
      last =
          stack.call("terminal.read", {{"terminal_id", id}, {"cursor", cursor}, {"wait_ms", 5000}});
      if (!error_of(last).empty()) break;
      output += decode(last);
      // The next read starts where this answer ended, so the pieces join without gaps or repeats.
      cursor = last.value("next_cursor", cursor);
      // Both conditions are needed: the shell can have exited while output is still waiting to be
      // read, and stopping on the status alone would lose that tail.
      if (last.value("status", "") != "running" && last.value("output_complete", false)) break;
    }
    return {output, last};
  }

  // Uses EXPECT because ASSERT works only in functions returning void. A failed open therefore
  // returns an empty ID, which the caller has to check.
  std::string open_terminal(json params = json::object()) {
    auto opened = stack.call("terminal.open", params);
    EXPECT_TRUE(opened.contains("terminal_id")) << opened.dump();
    return opened.value("terminal_id", "");
  }
};

TEST_F(StackDevice, JobsLogsPagesASixteenMebibyteOutputWhole) {
  // 16 << 20 is 16777216, the byte count given to head below. Each line from yes is 15 characters
  // and a newline, 16 bytes, so the output is exactly 1048576 whole lines.
  constexpr std::size_t kSize = 16u << 20;
  auto job = stack.call("exec.start", {{"command", "yes 0123456789abcde | head -c 16777216"},
                                       {"request_key", "logs"}});
  ASSERT_TRUE(job.contains("id")) << job.dump();
  const std::string id = job["id"];
  std::string status;
  std::uint64_t cursor = 0;
  for (int i = 0; i < 200 && status != "succeeded" && status != "failed"; ++i) {
    auto got = stack.call("jobs.get", {{"job_id", id}, {"cursor", cursor}, {"wait_ms", 10000}});
    // An error reply puts its message in status. The loop then tries again, and if the error
    // persists the assertion below prints it.
    status = got.contains("job") ? got["job"].value("status", "") : error_of(got);
    cursor = got.value("next_cursor", cursor);
  }
  ASSERT_EQ(status, "succeeded");
  const fs::path out = stack.dir() / "out.txt";
  auto saved = run_command(
      {Stack::cli(), "jobs", "logs", "--device", "demo", "--id", id, "--output", out.string()},
      120s);
  ASSERT_EQ(saved.exit_code, 0) << saved.out;
  const std::string got = read_file(out);
  ASSERT_EQ(got.size(), kSize);
  // Because 16 divides kSize, appending whole lines ends exactly at that size, with no partial
  // line to trim.
  std::string expected;
  expected.reserve(kSize);
  while (expected.size() < kSize) expected += "0123456789abcde\n";
  // Comparing to a bool keeps a mismatch from printing two strings of 16 MiB.
  EXPECT_TRUE(got == expected);
}

// The command line sends "~" when no --cwd is given: the device runs the command in the
// home directory instead of refusing it.
TEST_F(StackDevice, AHomeRelativeCwdRunsInTheHomeDirectory) {
  for (const std::string cwd : {"~", "~/."}) {
    // The command is the check: it exits with 0 only when its working directory is the home
    // directory, so the job's status is the verdict. pwd -P resolves symbolic links on both sides.
    // The lengths of the two paths, 1 and 3, give the request keys "home1" and "home3", so the
    // second start does not repeat the key of the first.
    auto job = stack.call("exec.start", {{"command", "[ \"$(pwd -P)\" = \"$(cd \"$HOME\" && pwd -P)\" ]"},
                                         {"cwd", cwd},
                                         {"request_key", "home" + std::to_string(cwd.size())}});
    ASSERT_TRUE(job.contains("id")) << cwd << ": " << job.dump();
    for (int i = 0; i < 20 && job.value("status", "") != "succeeded" &&
                    job.value("status", "") != "failed";
         ++i)
      job = stack.call("jobs.get", {{"job_id", job["id"]}, {"wait_ms", 5000}})
                .value("job", json::object());
    EXPECT_EQ(job.value("status", ""), "succeeded") << cwd << ": " << job.dump();
  }
}

TEST_F(StackDevice, TerminalOpenHonoursEnvAndCwdAndTheEndCarriesTheExitCode) {
  // The space in the name shows that the path arrives whole instead of being split into words.
  const fs::path cwd = stack.dir() / "work dir";
  fs::create_directories(cwd);
  // HOME is overridden as well, to show that a value from the request replaces one the shell would
  // have anyway.
  const std::string id = open_terminal(
      {{"cwd", cwd.string()}, {"env", {{"QUILLON_PROBE", "probe value"}, {"HOME", "/nowhere"}}}});
  ASSERT_FALSE(id.empty());
  // The terminal may echo the typed line, but the echo holds the format and the variable names.
  // Only the shell's own output holds the expanded values searched for below.
  auto wrote = stack.call(
      "terminal.write",
      {{"terminal_id", id},
       {"text", "printf '<%s|%s|%s>\\n' \"$QUILLON_PROBE\" \"$HOME\" \"$(pwd)\"; exit 7\n"}});
  ASSERT_TRUE(error_of(wrote).empty()) << wrote.dump();
  auto [output, last] = read_to_end(id);
  EXPECT_NE(output.find("<probe value|/nowhere|" + cwd.string() + ">"), std::string::npos)
      << output;
  // The defaults here and on the exit code are chosen to fail: an answer lacking either field does
  // not pass.
  EXPECT_NE(last.value("status", "running"), "running") << last.dump();
  EXPECT_EQ(last.value("exit_code", json()), json(7)) << last.dump();

  // The same end through an attach: its exit status is the shell's.
  const std::string attached = open_terminal();
  ASSERT_FALSE(attached.empty());
  // Declared before the attach so that the FIFO exists when the child opens it as standard input,
  // and is closed only after the child object is gone.
  Keyboard keys(stack.dir() / "keys");
  Child::Options o;
  o.stdin_file = keys.path();
  o.stdout_file = stack.dir() / "attach.out";
  o.stderr_file = stack.dir() / "attach.err";
  Child attach({Stack::cli(), "terminal", "attach", "--device", "demo", "--id", attached}, o);
  keys.type("exit 7\n");
  auto status = attach.wait(60s);
  ASSERT_TRUE(status.has_value());
  // The status is in the form waitpid gives, where an exit with 7 is stored as 1792 (7 times 256),
  // so it has to be unpacked with the macros.
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 7) << read_file(stack.dir() / "attach.err");
}

TEST_F(StackDevice, DesktopInputsOutsideWhatTheScreenshotShowsAreRefusedNamingTheArgument) {
  auto opened = stack.call("desktop.open", json::object());
  ASSERT_TRUE(opened.contains("session_id")) << opened.dump();
  const json session = opened["session_id"];
  auto shot = stack.call("desktop.screenshot", json::object());
  ASSERT_TRUE(shot.contains("screenshot_id")) << shot.dump();
  const json shot_id = shot["screenshot_id"];
  // A missing size becomes 0 and fails the checks below. The minimum also ensures that the
  // accepted click at (10, 10) lies inside the picture.
  const std::uint64_t width = shot.value("width", 0u), height = shot.value("height", 0u);
  EXPECT_GE(width, 640u);
  EXPECT_GE(height, 480u);

  struct Case {
    const char* method;
    json params;
    const char* argument;  // named by the refusal; null: accepted
  };
  // Each refused case carries one bad value, so the name in the error can be tied to it. The edge
  // cases use the first coordinate outside: with a height of 480 the rows run from 0 to 479, and y
  // = 480 must be refused.
  const std::vector<Case> cases = {
      {"desktop.click", {{"screenshot_id", shot_id}, {"x", 10}, {"y", 10}}, nullptr},
      {"desktop.key", {{"key", "CTRL+C"}}, nullptr},
      {"desktop.click", {{"screenshot_id", shot_id}, {"x", 5000}, {"y", 10}}, "x"},
      {"desktop.move", {{"screenshot_id", shot_id}, {"x", 0}, {"y", height}}, "y"},
      {"desktop.click", {{"screenshot_id", "shot-999999"}, {"x", 1}, {"y", 1}}, "screenshot_id"},
      {"desktop.drag",
       {{"screenshot_id", shot_id}, {"x", 1}, {"y", 1}, {"to_x", width}, {"to_y", 1}},
       "to_x"},
      {"desktop.key", {{"key", "NOT_A_KEY+++"}}, "key"},
      {"desktop.button",
       {{"screenshot_id", shot_id}, {"x", 1}, {"y", 1}, {"action", "sideways"}},
       "action"},
      {"desktop.screenshot", {{"display", 7}}, "display"},
  };
  for (const auto& c : cases) {
    json params = c.params;
    // The session is added here because its ID is known only at run time. Screenshots are asked
    // for without one, as above.
    if (std::string_view(c.method) != "desktop.screenshot") params["session_id"] = session;
    auto r = stack.call(c.method, params);
    if (!c.argument) {
      EXPECT_EQ(error_of(r), "") << c.method << " " << params.dump();
      continue;
    }
    const std::string error = error_of(r);
    EXPECT_NE(error.find(c.argument), std::string::npos)
        << c.method << " " << params.dump() << " answered " << r.dump();
  }
}

// What `devices info` (and MCP's devices.info, which carries the same grant) tells an
// agent about this device: its allowed directory and what its desktop is.
TEST_F(StackDevice, DevicesInfoSaysWhatTheDesktopIsAndWhereFilesMayGo) {
  auto r = run_command(
      {"/bin/sh", "-c", "exec \"$0\" devices info --device demo 2>&1", Stack::cli()}, 60s);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  // Standard error is merged in, so anything printed before the first brace is cut off. Text that
  // still does not parse gives a discarded value, which fails the is_object check.
  const json info = json::parse(r.out.substr(r.out.find('{')), nullptr, false);
  ASSERT_TRUE(info.is_object()) << r.out;
  for (const char* key : {"id", "hostname", "platform", "grant"})
    EXPECT_TRUE(info.contains(key)) << key << " missing: " << r.out;
  const json& grant = info["grant"];
  EXPECT_EQ(grant.value("file_roots", json()), json::array({(stack.dir() / "files").string()}));
  ASSERT_TRUE(grant.contains("stand_in")) << grant.dump();
  // value() returns a copy, and binding it to a const reference keeps that copy alive to the end
  // of the test.
  const json& desktop = grant["stand_in"].value("desktop", json::object());
  // The displays named are those desktop.displays lists.
  auto displays = stack.call("desktop.displays", json::object());
  ASSERT_TRUE(displays.contains("displays")) << displays.dump();
  // The sizes must agree before the loop, which indexes both arrays by the same counter; on a
  // const value operator[] cannot add a missing element.
  ASSERT_EQ(desktop.value("displays", json()).size(), displays["displays"].size())
      << desktop.dump();
  for (std::size_t i = 0; i < displays["displays"].size(); ++i) {
    EXPECT_EQ(desktop["displays"][i]["width"], displays["displays"][i]["width"]);
    EXPECT_EQ(desktop["displays"][i]["height"], displays["displays"][i]["height"]);
  }
  EXPECT_NE(desktop.value("shows", "").find("test pattern"), std::string::npos) << desktop.dump();
  EXPECT_NE(desktop.value("input", "").find("not shown"), std::string::npos) << desktop.dump();
  EXPECT_EQ(grant["stand_in"].value("files", ""), (stack.dir() / "files").string());
}

TEST_F(StackDevice, DesktopNamesTheAllowedDirectoryAndWrongTypesFailNamingTheParameter) {
  // The temporary stream is closed at the end of this statement, so the five bytes are in the file
  // before it is listed.
  std::ofstream(stack.dir() / "files" / "note.txt") << "hello";
  auto listed = stack.call("files.list", {{"path", "desktop"}});
  ASSERT_TRUE(listed.contains("entries")) << listed.dump();
  // The whole array is compared, so an extra entry or an extra field in the entry fails too.
  EXPECT_EQ(listed["entries"], json::array({{{"kind", "file"}, {"name", "note.txt"}}}));
  auto stat = stack.call("files.stat", {{"path", "desktop/note.txt"}});
  EXPECT_EQ(stat.value("size", 0u), 5u) << stat.dump();

  // Each refusal names what was wrong, in the system's words.
  const std::vector<std::pair<std::string, json>> wrong = {
      {"files.stat", {{"path", 5}}},
      {"exec.start", {{"command", "true"}, {"cwd", 5}, {"request_key", "typed"}}},
      {"exec.start", {{"command", "true"}, {"env", {{"A", 1}}}, {"request_key", "typed2"}}},
      {"jobs.get", {{"job_id", 7}}},
      {"terminal.open", {{"rows", "24"}}},
  };
  for (const auto& [method, params] : wrong) {
    const std::string error = error_of(stack.call(method, params));
    EXPECT_FALSE(error.empty()) << method << " " << params.dump();
    // Messages of the nlohmann library carry "json.exception", so finding it would mean the
    // library's own text had reached the caller.
    EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;
    // Each case above has exactly one of these parameters, which is also the one of the wrong
    // type. The terminal.open case is what remains, hence "rows".
    const std::string named = params.contains("path")     ? "path"
                              : params.contains("cwd")    ? "cwd"
                              : params.contains("env")    ? "env"
                              : params.contains("job_id") ? "job_id"
                                                          : "rows";
    EXPECT_NE(error.find(named), std::string::npos) << method << ": " << error;
  }

  // A finished job has nothing to cancel.
  auto job = stack.call("exec.start", {{"command", "true"}, {"request_key", "done"}});
  ASSERT_TRUE(job.contains("id")) << job.dump();
  // The job has to be seen to succeed first, or the cancel could reach it while it is still
  // running.
  for (int i = 0; i < 20 && job.value("status", "") != "succeeded"; ++i)
    job = stack.call("jobs.get", {{"job_id", job["id"]}, {"wait_ms", 5000}})
              .value("job", json::object());
  ASSERT_EQ(job.value("status", ""), "succeeded") << job.dump();
  auto cancelled = stack.call("jobs.cancel", {{"job_id", job["id"]}});
  // The default is true, so an answer without the field fails.
  EXPECT_EQ(cancelled.value("cancel_requested", true), false) << cancelled.dump();
}

// A new stack per round; the pairing stays in its state.
TEST(StackDoubles, EndCleanlyOnSigtermWithAnAttachConnected) {
  Stack stack;
  int clean = 0;
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(stack.start());
    auto opened = stack.call("terminal.open", json::object());
    ASSERT_TRUE(opened.contains("terminal_id")) << opened.dump();
    // Each round has its own FIFO and output file, so output from an earlier round cannot satisfy
    // the wait below.
    Keyboard keys(stack.dir() / ("keys-" + std::to_string(round)));
    Child::Options o;
    o.stdin_file = keys.path();
    const fs::path out = stack.dir() / ("attach-" + std::to_string(round) + ".out");
    o.stdout_file = out;
    Child attach({Stack::cli(), "terminal", "attach", "--device", "demo", "--id",
                  opened["terminal_id"].get<std::string>()},
                 o);
    const std::string mark = "attached-" + std::to_string(round);
    // The shell turns the sum into 2, so in round 0 it prints "attached-0-2". An echo of the typed
    // line still shows the unexpanded sum and does not match, so a match proves that the shell
    // answered through the attach.
    keys.type("echo " + mark + "-$((1+1))\n");
    ASSERT_TRUE(
        wait_until([&] { return read_file(out).find(mark + "-2") != std::string::npos; }, 30s))
        << read_file(out);
    // The attach is still connected at this point, with its keyboard held open, so the doubles
    // have to end without waiting for it to leave.
    auto status = stack.stop();
    // A timeout, a death by signal and a nonzero exit code all count as unclean.
    const bool ok = status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    if (!ok)
      ADD_FAILURE() << "round " << round << ": status "
                    << (status ? std::to_string(*status) : "none (still running)") << "\n"
                    << stack.log();
    clean += ok;
  }
  EXPECT_EQ(clean, 4);
}

}  // namespace

// The program passes through here twice. The first time it replaces itself with unshare, whose
// shell brings up loopback, covers /tmp and runs this executable again as user 1000. The second
// time the stage variable is set and the tests run.
int main(int argc, char** argv) {
  // Outside: the same namespaces as tests/local_stack/run (loopback only, /tmp in memory,
  // then user 1000 inside, as the host agent refuses root).
  if (!std::getenv(kStageEnv)) {
    ::setenv(kStageEnv, "1", 1);
    // The outer unshare maps the user to root, which the mounts and the network setup need; the
    // inner one maps back to user 1000. After the script, sh takes this executable as $0 and the
    // two directories as $1 and $2, and "shift 2" leaves the test's own arguments in $@ for the
    // last exec. The link is resolved here because /proc/self/exe inside the shell would name the
    // shell.
    std::vector<std::string> args = {
        "unshare",
        "--user",
        "--map-root-user",
        "--net",
        "--mount",
        "/bin/sh",
        "-c",
        // A clone and build below /tmp are held open before /tmp is covered, then bound
        // back to their own paths on the new /tmp: this test, the stack's programs and
        // its key live there.
        "a=$1 b=$2; shift 2; ip link set lo up && "
        "case \"$a/\" in /tmp/*) exec 8<\"$a\" ;; esac && "
        "case \"$b/\" in /tmp/*) exec 9<\"$b\" ;; esac && "
        "mount -t tmpfs -o mode=1777 tmpfs /tmp && "
        "case \"$a/\" in /tmp/*) mkdir -p \"$a\" && "
        "mount --no-canonicalize --bind /proc/self/fd/8 \"$a\" && exec 8<&- ;; esac && "
        "case \"$b/\" in /tmp/*) mkdir -p \"$b\" && "
        "mount --no-canonicalize --bind /proc/self/fd/9 \"$b\" && exec 9<&- ;; esac && "
        "exec unshare --user --map-user=1000 --map-group=1000 \"$0\" \"$@\"",
        fs::read_symlink("/proc/self/exe").string(),
        LOCAL_STACK_SOURCE,
        LOCAL_STACK_BUILD};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    std::vector<char*> v;
    // execvp takes an array of pointers ended by a null. These point into the strings of args,
    // which must not change from here on.
    for (auto& a : args) v.push_back(a.data());
    v.push_back(nullptr);
    ::execvp("unshare", v.data());
    // Reached only when execvp fails, as it does not return otherwise.
    std::perror("stack device test: unshare");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
