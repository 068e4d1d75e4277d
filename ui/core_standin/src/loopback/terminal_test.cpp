// The peer's terminals through the real bridge: a shell on a pseudo-terminal, its size,
// its exit code, its hang-up, a persistent terminal across a reconnect, and across the
// close of the connection's last window for the peer's keep time.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "jvq_common/base/base64.hpp"
#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

using testing::LoopbackCore;
using testing::Probe;
using testing::ProbeOptions;

const std::string kTerminalScenario = R"({"peers": [{"id": "term", "shell": "/bin/sh"}]})";

// The terminal's output so far (from event `from` on), decoded.
std::string output_of(const Probe& p, std::int32_t id, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < p.events.size(); ++i) {
    const auto& e = p.events[i];
    if (e.value("name", "") != "terminal_response" || e.value("type", "") != "data" ||
        e["terminal_id"] != id)
      continue;
    auto bytes = jvq_common::base64::decode(e["data"].get<std::string>());
    if (bytes) out.append(bytes->begin(), bytes->end());
  }
  return out;
}

std::optional<nlohmann::json> response(Probe& p, const std::string& type, std::size_t& from) {
  std::optional<nlohmann::json> found;
  p.wait([&] {
    for (; from < p.events.size(); ++from) {
      const auto& e = p.events[from];
      if (e.value("name", "") == "terminal_response" && e.value("type", "") == type) {
        found = e;
        ++from;
        return true;
      }
    }
    return false;
  });
  return found;
}

// Types a command and waits for a marker it prints after it.
bool run(Probe& p, std::int32_t id, const std::string& command, const std::string& marker) {
  const std::size_t from = p.events.size();
  p.await(p.impl.sessionSendTerminalInput(
      p.id, id, QString::fromStdString(command + "; echo " + marker + "\n")));
  return p.wait([&] {
    // The echo of the typed line holds the marker too; the printed one follows a newline.
    return output_of(p, id, from).find("\n" + marker) != std::string::npos;
  });
}

pid_t shell_pid(Probe& p, std::int32_t id) {
  const std::size_t from = p.events.size();
  if (!run(p, id, "echo PID=$$", "PID-DONE")) return 0;
  const std::string out = output_of(p, id, from);
  // The printed line, not the echoed command.
  for (std::size_t at = out.find("PID="); at != std::string::npos; at = out.find("PID=", at + 1)) {
    const std::size_t digits = at + 4;
    if (digits < out.size() && std::isdigit(static_cast<unsigned char>(out[digits])))
      return static_cast<pid_t>(std::stol(out.substr(digits)));
  }
  return 0;
}

bool group_gone(pid_t pgid) {
  return quillon_testing::wait_until([&] { return ::kill(-pgid, 0) != 0 && errno == ESRCH; });
}

TEST(LoopbackTerminal, SizeResizeAndExitCode) {
  LoopbackCore lc(kTerminalScenario);
  Probe p("term", ProbeOptions{.terminal = true});
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  std::size_t at = 0;
  p.await(p.impl.sessionOpenTerminal(p.id, 1, 24, 80));
  auto opened = response(p, "opened", at);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["success"], true);
  EXPECT_EQ((*opened)["terminal_id"], 1);
  EXPECT_EQ((*opened)["replay_terminal_output"], false);
  std::size_t from = p.events.size();
  ASSERT_TRUE(run(p, 1, "stty size", "SIZE-1"));
  EXPECT_NE(output_of(p, 1, from).find("24 80"), std::string::npos) << output_of(p, 1, from);

  p.await(p.impl.sessionResizeTerminal(p.id, 1, 40, 100));
  p.await(p.impl.sessionResizeTerminal(p.id, 1, 0, 90));  // ignored
  from = p.events.size();
  ASSERT_TRUE(run(p, 1, "stty size", "SIZE-2"));
  EXPECT_NE(output_of(p, 1, from).find("40 100"), std::string::npos) << output_of(p, 1, from);

  p.await(p.impl.sessionSendTerminalInput(p.id, 1, "exit 3\n"));
  auto closed = response(p, "closed", at);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["terminal_id"], 1);
  EXPECT_EQ((*closed)["exit_code"], 3);

  // Input to a terminal that is gone is an error event, not a hang.
  p.await(p.impl.sessionSendTerminalInput(p.id, 1, "echo nobody\n"));
  EXPECT_TRUE(response(p, "error", at));
}

TEST(LoopbackTerminal, CloseHangsUpTheWholeGroup) {
  LoopbackCore lc(kTerminalScenario);
  Probe p("term", ProbeOptions{.terminal = true});
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  std::size_t at = 0;
  p.await(p.impl.sessionOpenTerminal(p.id, 2, 0, 0));  // no size yet: 24 by 80
  ASSERT_TRUE(response(p, "opened", at));
  const std::size_t from = p.events.size();
  ASSERT_TRUE(run(p, 2, "stty size", "SIZE"));
  EXPECT_NE(output_of(p, 2, from).find("24 80"), std::string::npos);
  const pid_t pgid = shell_pid(p, 2);
  ASSERT_GT(pgid, 0);
  EXPECT_EQ(::getpgid(pgid), pgid) << "the shell leads a group of its own";
  EXPECT_NE(::getsid(pgid), ::getsid(0)) << "and a session of its own";
  p.await(p.impl.sessionCloseTerminal(p.id, 2));
  auto closed = response(p, "closed", at);
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["exit_code"], 128 + SIGHUP);
  EXPECT_TRUE(group_gone(pgid));
}

TEST(LoopbackTerminal, APersistentTerminalOutlivesAReconnectAndReplays) {
  LoopbackCore lc(kTerminalScenario);
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "persistent" : "not persistent");
    Probe p("term", ProbeOptions{.terminal = true});
    p.open();
    ASSERT_TRUE(p.next("peer_info"));
    if (keep != p.await(p.impl.sessionGetToggleOption(p.id, "terminal-persistent")).value_or(false))
      p.await(p.impl.sessionToggleOption(p.id, "terminal-persistent"));
    std::size_t at = 0;
    p.await(p.impl.sessionOpenTerminal(p.id, 1, 24, 80));
    ASSERT_TRUE(response(p, "opened", at));
    ASSERT_TRUE(run(p, 1, "echo before", "BEFORE"));
    const pid_t pgid = shell_pid(p, 1);
    ASSERT_GT(pgid, 0);
    EXPECT_EQ(
        run_control_command(*lc.core, R"({"cmd":"loopback","peer":"term","fault":"drop"})")["ok"],
        true);
    ASSERT_TRUE(p.next("msgbox", "error"));
    (void)p.impl.sessionReconnect(p.id, false);
    ASSERT_TRUE(p.next("peer_info"));
    const std::size_t from = p.events.size();
    p.await(p.impl.sessionOpenTerminal(p.id, 1, 24, 80));
    auto opened = response(p, "opened", at);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["replay_terminal_output"], keep);
    if (keep) {
      EXPECT_EQ((*opened)["message"], "Reconnected to existing terminal with pending output");
      EXPECT_EQ((*opened)["persistent_sessions"], nlohmann::json::array({1}));
      EXPECT_TRUE(p.wait([&] {
        return output_of(p, 1, from).find("\nBEFORE") != std::string::npos;
      })) << "the output is replayed";
      EXPECT_EQ(::kill(pgid, 0), 0) << "the same shell";
      EXPECT_EQ(shell_pid(p, 1), pgid);
    } else {
      EXPECT_TRUE(group_gone(pgid)) << "the old shell hung up";
      EXPECT_NE(shell_pid(p, 1), pgid);
    }
    p.await(p.impl.sessionClose(p.id));
  }
}

// The last window of a persistent peer's terminals closes: the shell runs on, a window that
// comes back within the keep time gets it with its output replayed, and once a closed
// window is not followed by another within the keep time the shell hangs up. Another
// peer's shell ends with its window.
TEST(LoopbackTerminal, APersistentTerminalOutlivesItsLastWindowForTheKeepTime) {
  LoopbackCore lc(R"({"peers": [{"id": "term", "shell": "/bin/sh", "terminal_keep_ms": 1500}]})");
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "persistent" : "not persistent");
    auto first = std::make_unique<Probe>("term", ProbeOptions{.terminal = true});
    first->open();
    ASSERT_TRUE(first->next("peer_info"));
    if (keep != first->await(first->impl.sessionGetToggleOption(first->id, "terminal-persistent")).value_or(false))
      first->await(first->impl.sessionToggleOption(first->id, "terminal-persistent"));
    std::size_t at = 0;
    first->await(first->impl.sessionOpenTerminal(first->id, 1, 24, 80));
    ASSERT_TRUE(response(*first, "opened", at));
    ASSERT_TRUE(run(*first, 1, "echo before", "BEFORE"));
    const pid_t pgid = shell_pid(*first, 1);
    ASSERT_GT(pgid, 0);
    first->await(first->impl.sessionClose(first->id));
    first.reset();
    if (!keep) {
      EXPECT_TRUE(group_gone(pgid));
      continue;
    }
    EXPECT_FALSE(quillon_testing::wait_exited(pgid, std::chrono::milliseconds(300)));

    Probe again("term", ProbeOptions{.terminal = true});
    again.open();
    ASSERT_TRUE(again.next("peer_info"));
    at = 0;
    again.await(again.impl.sessionOpenTerminal(again.id, 1, 24, 80));
    auto opened = response(again, "opened", at);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["replay_terminal_output"], true);
    EXPECT_EQ((*opened)["persistent_sessions"], nlohmann::json::array({1}));
    EXPECT_TRUE(again.wait([&] { return output_of(again, 1).find("\nBEFORE") != std::string::npos; }))
        << "the output is replayed";
    // Taken back: the keep time of the first close no longer ends it.
    EXPECT_FALSE(quillon_testing::wait_exited(pgid, std::chrono::milliseconds(2000)));
    EXPECT_EQ(shell_pid(again, 1), pgid);

    const auto closed = std::chrono::steady_clock::now();
    again.await(again.impl.sessionClose(again.id));
    EXPECT_FALSE(quillon_testing::wait_exited(pgid, std::chrono::milliseconds(800)));
    EXPECT_TRUE(group_gone(pgid)) << "the keep time is over";
    EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(1400));
  }
}

}  // namespace
}  // namespace core_standin::loopback
