// Terminal attach end to end: the attach double runs in a real terminal (tmux) against a
// real shell on a pseudo-terminal, or with piped standard input; the device's terminal
// methods are answered in the double's process or over secured loopback connections.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <sstream>

#include "testing/testing.hpp"

namespace {

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using quillon_testing::run_command;
using quillon_testing::wait_until;

const std::string kDouble =
    std::string(QUILLON_BINARY_DIR) + "/tests/device_double/terminal_attach_double";

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// How long a step of an attach may take: the secured carrier pairs before it serves,
// which on a loaded machine under the sanitizers has taken well over 20 s. A passing
// run never waits this long.
constexpr auto kPatience = std::chrono::seconds(60);

// One tmux server of its own, with one session "t" running `command`.
class Tmux {
 public:
  explicit Tmux(const std::string& command) {
    static std::atomic<int> n{0};
    socket_ = "quillon-attach-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    auto r = run({"new-session", "-d", "-s", "t", "-x", "100", "-y", "30", command});
    EXPECT_EQ(r.exit_code, 0);
  }
  ~Tmux() { run({"kill-server"}); }
  quillon_testing::RunResult run(std::vector<std::string> args) {
    std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, std::chrono::seconds(20));
  }
  std::string screen() { return run({"capture-pane", "-p", "-t", "t"}).out; }
  bool shows(const std::string& text) {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, kPatience);
  }

 private:
  std::string socket_;
};

enum class Carrier { InProcess, SecuredConnection };

class Attach : public ::testing::TestWithParam<Carrier> {
 protected:
  void SetUp() override {
    if (!quillon_testing::have_program("tmux")) GTEST_SKIP() << "tmux missing";
  }
  quillon_testing::TempDir tmp;
  stdfs::path log = tmp.path() / "log.json";
  stdfs::path before = tmp.path() / "before", after = tmp.path() / "after";

  std::vector<std::string> argv() const {
    if (GetParam() == Carrier::SecuredConnection) return {kDouble, "--secured", log.string()};
    return {kDouble, log.string()};
  }
  // The attach between two snapshots of the local terminal's settings.
  std::string command() const {
    std::string attach;
    for (const auto& a : argv()) attach += a + " ";
    return "stty -g > " + before.string() + "; " + attach + "; stty -g > " + after.string() +
           "; sleep 600";
  }
  json report() {
    EXPECT_TRUE(wait_until([&] { return stdfs::exists(log); }, kPatience));
    return json::parse(slurp(log));
  }
  void expect_terminal_restored() {
    ASSERT_TRUE(
        wait_until([&] { return stdfs::exists(after) && stdfs::file_size(after) > 0; }, kPatience));
    EXPECT_EQ(slurp(before), slurp(after));
  }
  pid_t attach_pid() {
    stdfs::path marker = log.string() + ".reading";
    EXPECT_TRUE(wait_until([&] { return stdfs::exists(marker); }, kPatience));
    return static_cast<pid_t>(std::stol(slurp(marker)));
  }
};

TEST_P(Attach, KeysResizeAndDetachLeaveTheRemoteShellRunning) {
  Tmux tmux(command());
  attach_pid();
  ASSERT_TRUE(tmux.shows("Ctrl-] detaches"));
  tmux.run({"send-keys", "-t", "t", "echo hello-$((6*7))", "Enter"});
  ASSERT_TRUE(tmux.shows("hello-42")) << tmux.screen();
  // SIGWINCH: the local window's size, clamped, becomes the remote terminal's.
  tmux.run({"resize-window", "-t", "t", "-x", "1200", "-y", "600"});
  tmux.run({"send-keys", "-t", "t", "stty size", "Enter"});
  ASSERT_TRUE(tmux.shows("500 1000")) << tmux.screen();
  tmux.run({"send-keys", "-t", "t", "C-]"});
  json r = report();
  EXPECT_EQ(r["result"], (json{{"detached", true}}));
  EXPECT_EQ(r["status_after"], "running");
  EXPECT_EQ(r["resizes"].front()["cols"], 100);  // the pane's size, sent before anything else
  EXPECT_EQ(r["resizes"].back()["rows"], 500);
  EXPECT_EQ(r["resizes"].back()["cols"], 1000);
  // The local terminal is still open: its reader ends with the attach, not at a next key.
  EXPECT_EQ(r["input_threads"], 0);
  expect_terminal_restored();
}

TEST_P(Attach, TheEndOfTheRemoteShellEndsTheAttachWithItsLastRead) {
  Tmux tmux(command());
  attach_pid();
  tmux.run({"send-keys", "-t", "t", "exit", "Enter"});
  json r = report();
  EXPECT_EQ(r["result"]["output_complete"], true);
  EXPECT_NE(r["result"]["status"], "running");
  EXPECT_EQ(r["result"]["has_more"], false);
  expect_terminal_restored();
}

TEST_P(Attach, SigtermDetaches) {
  Tmux tmux(command());
  pid_t pid = attach_pid();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  json r = report();
  EXPECT_EQ(r["result"], (json{{"detached", true}}));
  EXPECT_EQ(r["status_after"], "running");
  expect_terminal_restored();
}

TEST_P(Attach, PipedInputIsWrittenUpToCtrlBracketOrItsEnd) {
  struct Case {
    std::string input;
    std::vector<std::string> writes;
  } cases[] = {
      {"echo piped\n", {"echo piped\n"}},
      {"ab\x1d"
       "cd",
       {"ab"}},
      {"\x1d"
       "echo never\n",
       {}},
  };
  for (const auto& c : cases) {
    stdfs::remove(log);
    auto run = run_command(argv(), std::chrono::seconds(60), c.input);
    EXPECT_EQ(run.exit_code, 0);
    // The shell's output may come first; the result is the last line.
    EXPECT_TRUE(run.out.ends_with("{\"detached\":true}\n")) << run.out;
    json r = json::parse(slurp(log));
    EXPECT_EQ(r["writes"], json(c.writes)) << c.input;
    EXPECT_TRUE(r["resizes"].empty());  // no terminal, no size
  }
}

INSTANTIATE_TEST_SUITE_P(Carriers, Attach,
                         ::testing::Values(Carrier::InProcess, Carrier::SecuredConnection),
                         [](const auto& info) {
                           return info.param == Carrier::InProcess ? "InProcess"
                                                                   : "SecuredConnection";
                         });

// Endings that are no detach: a closed output and the signals that end the process. The
// local terminal is put back first whichever it is; a closed output is a write error
// and a signal still ends the process as that signal. One terminal and attach per row.
TEST(AttachEndings, TheLocalTerminalIsGivenBackFirst) {
  if (!quillon_testing::have_program("tmux")) GTEST_SKIP() << "tmux missing";
  struct Case {
    std::string name;
    std::string pipe;     // the attach's output goes to this command
    int signal;           // sent to the attach once it reads
    std::string ignored;  // a signal the shell ignores for the attach, as nohup does
    int status;
    json result;  // the attach's result, or null when the process ended by its signal
  } cases[] = {
      {"output to true", "true", 0, "", 1, json{{"error", "Broken pipe (os error 32)"}}},
      {"output to head -c 5", "head -c 5", 0, "", 1, json{{"error", "Broken pipe (os error 32)"}}},
      {"SIGHUP", "", SIGHUP, "", 128 + SIGHUP, nullptr},
      {"SIGQUIT", "", SIGQUIT, "", 128 + SIGQUIT, nullptr},
      {"SIGUSR1", "", SIGUSR1, "", 128 + SIGUSR1, nullptr},
      {"SIGUSR2", "", SIGUSR2, "", 128 + SIGUSR2, nullptr},
      {"SIGALRM", "", SIGALRM, "", 128 + SIGALRM, nullptr},
      {"SIGABRT", "", SIGABRT, "", 128 + SIGABRT, nullptr},
      {"SIGRTMIN", "", SIGRTMIN, "", 128 + SIGRTMIN, nullptr},
      {"SIGRTMIN+1", "", SIGRTMIN + 1, "", 128 + SIGRTMIN + 1, nullptr},
      {"SIGRTMAX", "", SIGRTMAX, "", 128 + SIGRTMAX, nullptr},
      // An ignored signal stays ignored: the attach goes on until Ctrl-] detaches.
      {"SIGHUP ignored", "", SIGHUP, "HUP", 0, json{{"detached", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillon_testing::TempDir tmp;
    const stdfs::path log = tmp.path() / "log.json", status = tmp.path() / "status";
    const stdfs::path before = tmp.path() / "before", after = tmp.path() / "after";
    std::string attach = kDouble + " " + log.string() + "; echo $? > " + status.string();
    if (!c.pipe.empty()) attach = "{ " + attach + "; } | " + c.pipe;
    if (!c.ignored.empty()) attach = "trap '' " + c.ignored + "; " + attach;
    const stdfs::path script = tmp.path() / "run.sh";
    std::ofstream(script) << "ulimit -c 0\nstty -g > " << before.string() << "\n"
                          << attach << "\nstty -g > " << after.string() << "\nsleep 600\n";
    Tmux tmux("sh " + script.string());
    stdfs::path marker = log.string() + ".reading";
    ASSERT_TRUE(wait_until([&] { return stdfs::exists(marker); }, kPatience));
    if (c.signal != 0) {
#if QUILLON_TSAN
      // ThreadSanitizer runs a handler only once the thread the signal reached enters a
      // call it intercepts, and the double's main thread waits in one it does not.
      continue;
#endif
      ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(slurp(marker))), c.signal), 0);
      if (!c.ignored.empty()) tmux.run({"send-keys", "-t", "t", "C-]"});
    }
    // Output comes from the keys the shell echoes; it keeps coming until the attach ends.
    ASSERT_TRUE(wait_until(
        [&] {
          if (stdfs::exists(after) && stdfs::file_size(after) > 0) return true;
          if (c.signal == 0) tmux.run({"send-keys", "-t", "t", "echo 0123456789", "Enter"});
          return false;
        },
        kPatience))
        << tmux.screen();
    EXPECT_EQ(slurp(before), slurp(after));
    EXPECT_EQ(std::stoi(slurp(status)), c.status);
    if (c.result.is_null()) {
      EXPECT_FALSE(stdfs::exists(log));
    } else {
      EXPECT_TRUE(stdfs::exists(log));
      if (stdfs::exists(log)) {
        EXPECT_EQ(json::parse(slurp(log))["result"], c.result);
      }
    }
  }
}

// The output side against scripted replies; standard input stays open and silent.
TEST(AttachReplies, FinalGapAndBadReplies) {
  quillon_testing::TempDir tmp;
  stdfs::path fifo = tmp.path() / "stdin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing (without blocking) so the attach never sees the end of input.
  int holder = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  struct Case {
    json replies;
    json result;
    std::string out;
    bool gap_notice;
  } cases[] = {
      {json::parse(
           R"([{"next_cursor":1,"data_base64":"aGk=","gap":true,"status":"running","has_more":true},
                       {"next_cursor":2,"data_base64":"Ynll","status":"exited","output_complete":true,"has_more":false}])"),
       json::parse(
           R"({"next_cursor":2,"data_base64":"Ynll","status":"exited","output_complete":true,"has_more":false})"),
       "hibye", true},
      // Without "has_more" no reply is final; without "status" the terminal does not run.
      {json::parse(
           R"([{"next_cursor":1,"data_base64":"YQ==","status":"exited","output_complete":true},
                       {"next_cursor":2,"output_complete":true,"has_more":false}])"),
       json::parse(R"({"next_cursor":2,"output_complete":true,"has_more":false})"), "a", false},
      {json::parse(R"([{"next_cursor":1,"data_base64":"YQ=!"}])"),
       json{{"error", "invalid Base64 in terminal output"}}, "", false},
      {json::parse(R"([{"next_cursor":1,"data_base64":"YR=="}])"),
       json{{"error", "invalid Base64 in terminal output"}}, "", false},
      {json::parse(R"([{"data_base64":"YQ=="}])"),
       json{{"error", "terminal output cursor missing"}}, "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = std::to_string(n++);
    stdfs::path script = tmp.path() / (name + ".json"), log = tmp.path() / (name + ".log");
    std::ofstream(script) << c.replies.dump();
    quillon_testing::Child::Options opts;
    opts.stdin_file = fifo;
    opts.stdout_file = tmp.path() / (name + ".out");
    opts.stderr_file = tmp.path() / (name + ".err");
    quillon_testing::Child child({kDouble, "--script", script.string(), log.string()}, opts);
    ASSERT_TRUE(child.wait(std::chrono::seconds(20))) << name;
    EXPECT_EQ(json::parse(slurp(log))["result"], c.result) << name;
    EXPECT_EQ(slurp(*opts.stdout_file), c.out) << name;
    EXPECT_EQ(slurp(*opts.stderr_file).find("\r\n[older terminal output expired]\r\n") !=
                  std::string::npos,
              c.gap_notice)
        << name;
  }
  ::close(holder);
}

}  // namespace
