#include "automation_host/terminal.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "jvq_common/base/log.hpp"
#include "testing/testing.hpp"

namespace automation_host {
namespace {

using namespace std::chrono_literals;
using quillon_testing::wait_until;

struct ProcInfo {
  pid_t pid = 0;
  std::string comm;
  char state = '?';
  pid_t pgrp = 0;
  pid_t session = 0;
};

// The live (non-zombie) processes of the machine.
std::vector<ProcInfo> live_processes() {
  std::vector<ProcInfo> out;
  for (auto& e : std::filesystem::directory_iterator("/proc")) {
    auto name = e.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(e.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcInfo p;
    p.pid = std::stoi(name);
    p.comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    pid_t ppid = 0;
    rest >> p.state >> ppid >> p.pgrp >> p.session;
    if (p.state != 'Z' && p.state != 'X') out.push_back(p);
  }
  return out;
}

std::vector<ProcInfo> processes_of_session(pid_t session) {
  std::vector<ProcInfo> out;
  for (auto& p : live_processes())
    if (p.session == session) out.push_back(p);
  return out;
}

std::string output_text(TerminalSession& s) {
  std::string all;
  for (auto& c : s.read_output(0, 0ms)) all += c.bytes;
  return all;
}

// Waits, output chunk by output chunk, until the terminal has written `text`; false once
// `timeout` passes or the shell ends first.
bool output_shows(TerminalSession& s, std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string all;
  std::uint64_t seq = 0;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto chunks = s.read_output(seq, std::max(left, 0ms));
    for (auto& c : chunks) {
      all += c.bytes;
      seq = c.seq;
    }
    if (all.find(text) != std::string::npos) return true;
    if (left <= 0ms || (chunks.empty() && s.status() != "running")) return false;
  }
}

TEST(Terminal, ARealShellIsStartedListedWrittenToAndStopped) {
  TerminalRegistry registry;
  TerminalOptions options;
  options.shell = "/bin/sh";
  auto opened = open_terminal_session(registry, "grant-1", options);
  ASSERT_TRUE(opened) << opened.error().message;
  auto session = *opened;
  ASSERT_TRUE(session->shell_pid);
  const pid_t shell = *session->shell_pid;
  EXPECT_EQ(session->status(), "running");

  auto listed = list_terminals(registry);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], session->id);
  EXPECT_EQ(listed[0]["owner"], "grant-1");
  EXPECT_EQ(listed[0]["status"], "running");
  EXPECT_EQ(listed[0]["shell"], "/bin/sh");
  EXPECT_TRUE(listed[0]["created_ms"].is_number_unsigned());

  // The shell computes what it was sent, so the output is its own and not the echo.
  ASSERT_TRUE(session->write_input("echo hello-$((6*7))\n"));
  EXPECT_TRUE(output_shows(*session, "hello-42", 10s)) << output_text(*session);

  // A foreground job of the shell, in a process group of its own.
  ASSERT_TRUE(session->write_input("sleep 1000\n"));
  ASSERT_TRUE(wait_until(
      [&] {
        for (auto& p : processes_of_session(shell))
          if (p.comm == "sleep") return true;
        return false;
      },
      10s));

  ASSERT_TRUE(close_terminal(registry, session->id));
  EXPECT_EQ(session->status(), "cancelled");
  EXPECT_TRUE(session->wait_ended(0ms));
  EXPECT_EQ(list_terminals(registry)[0]["status"], "cancelled");
  // Nothing of the terminal's session is left running.
  EXPECT_TRUE(wait_until([&] { return processes_of_session(shell).empty(); }, 10s));
  // A second stop is a no-op.
  EXPECT_TRUE(close_terminal(registry, session->id));
  EXPECT_FALSE(session->write_input("echo again\n"));

  remove_terminal_session(registry, session->id);
  EXPECT_EQ(list_terminals(registry), nlohmann::json::array());
  EXPECT_EQ(close_terminal(registry, session->id).error().message, "terminal not found");
}

TEST(Terminal, AShellThatExitsIsReportedAndReaped) {
  TerminalRegistry registry;
  TerminalOptions options;
  options.shell = "/bin/sh";
  auto opened = open_terminal_session(registry, "g", options);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_TRUE((*opened)->write_input("exit 0\n"));
  EXPECT_TRUE((*opened)->wait_ended(10s));
  EXPECT_EQ((*opened)->status(), "exited");
  // Stopping what already ended changes nothing.
  EXPECT_TRUE(stop_terminal_session(**opened));
  EXPECT_EQ((*opened)->status(), "exited");
}

TEST(Terminal, AShellThatIsNoExecutableIsRefused) {
  TerminalRegistry registry;
  TerminalOptions options;
  options.shell = "sh";
  EXPECT_FALSE(open_terminal_session(registry, "g", options));
  options.shell = "/nonexistent/shell";
  EXPECT_FALSE(open_terminal_session(registry, "g", options));
  EXPECT_TRUE(registry.sessions.empty());
}

// A terminal with stand-in handles, to steer the stop through its outcomes.
struct FakeKiller final : ChildKiller {
  int result;
  int* calls;
  FakeKiller(int r, int* c) : result(r), calls(c) {}
  int kill() override {
    ++*calls;
    return result;
  }
};

std::shared_ptr<TerminalSession> fake_session(std::string id, std::string owner, int kill_result,
                                              int* calls) {
  TerminalSession::Handles h;
  h.killer = std::make_unique<FakeKiller>(kill_result, calls);
  return std::make_shared<TerminalSession>(std::move(owner), std::move(id), "/bin/sh", std::nullopt,
                                           5, std::move(h));
}

TEST(Terminal, StopOutcomesOfTheKiller) {
  int calls = 0;
  // No shell process ID: only the killer is asked.
  auto ok = fake_session("a", "g", 0, &calls);
  EXPECT_TRUE(stop_terminal_session(*ok));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ok->status(), "cancelled");
  EXPECT_TRUE(stop_terminal_session(*ok));
  EXPECT_EQ(calls, 1);  // not running any more: untouched

  auto gone = fake_session("b", "g", ESRCH, &calls);
  EXPECT_TRUE(stop_terminal_session(*gone));
  EXPECT_EQ(gone->status(), "cancelled");

  auto refused = fake_session("c", "g", EPERM, &calls);
  auto r = stop_terminal_session(*refused);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, std::strerror(EPERM));
  EXPECT_EQ(refused->status(), "running");
}

// A child that waits to be killed: in a session of its own, or in a group of its own
// within the test's session.
pid_t idle_child(bool new_session) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (new_session)
      ::setsid();
    else
      ::setpgid(0, 0);
    for (;;) ::pause();
  }
  return pid;
}

struct FixedLeader final : TerminalMaster {
  pid_t leader;
  explicit FixedLeader(pid_t l) : leader(l) {}
  std::optional<pid_t> foreground_leader() override { return leader; }
};

TEST(Terminal, OnlyGroupsOfTheShellsSessionAreSignalled) {
  const pid_t shell = idle_child(true);
  const pid_t stranger = idle_child(false);  // leads a group, but in another session
  ASSERT_GT(shell, 0);
  ASSERT_GT(stranger, 0);
  ASSERT_TRUE(
      wait_until([&] { return ::getsid(shell) == shell && ::getpgid(stranger) == stranger; }, 10s));
  int calls = 0;
  TerminalSession::Handles h;
  h.master = std::make_unique<FixedLeader>(stranger);
  h.killer = std::make_unique<FakeKiller>(0, &calls);
  TerminalSession session("g", "t", "/bin/sh", shell, 1, std::move(h));
  ASSERT_TRUE(stop_terminal_session(session));
  EXPECT_EQ(calls, 1);
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(::waitpid(stranger, &status, WNOHANG), 0);  // untouched
  ::kill(stranger, SIGKILL);
  ::waitpid(stranger, &status, 0);
}

TEST(Terminal, TableOrderSelectionAndStopAll) {
  TerminalRegistry registry;
  int calls = 0;
  for (auto [id, owner] :
       std::vector<std::pair<std::string, std::string>>{{"b", "g1"}, {"a", "g2"}, {"c", "g1"}})
    registry.sessions.emplace(id, fake_session(id, owner, 0, &calls));
  auto listed = list_terminals(registry);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["id"], "a");
  EXPECT_EQ(listed[1]["id"], "b");
  EXPECT_EQ(listed[0], (nlohmann::json{{"id", "a"},
                                       {"owner", "g2"},
                                       {"status", "running"},
                                       {"created_ms", 5},
                                       {"shell", "/bin/sh"}}));

  stop_all_terminals(registry, "nobody");
  EXPECT_EQ(calls, 0);
  stop_all_terminals(registry, "g1");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(registry.sessions["a"]->status(), "running");
  EXPECT_EQ(registry.sessions["b"]->status(), "cancelled");
  stop_all_terminals(registry, std::nullopt);
  EXPECT_EQ(registry.sessions["a"]->status(), "cancelled");
}

TEST(Terminal, StopAllLogsAFailureAndGoesOn) {
  TerminalRegistry registry;
  int calls = 0;
  registry.sessions.emplace("a", fake_session("a", "g", EPERM, &calls));
  registry.sessions.emplace("b", fake_session("b", "g", 0, &calls));
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  stop_all_terminals(registry, std::nullopt);
  jvq_common::log::install_sink(nullptr, true);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(registry.sessions["b"]->status(), "cancelled");
  EXPECT_TRUE(sink->contains("terminal stop failed: "));
}

}  // namespace
}  // namespace automation_host
