#include "macos/update_scheduler.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "jvq_common/base/fs.hpp"
#include "testing/log_capture.hpp"
#include "testing/testing.hpp"

namespace {

using namespace std::chrono_literals;
using macos::Clock;
using macos::testing::LogCapture;
using Lines = std::vector<std::string>;

constexpr const char* kUpdater = "libcorvella::updater";

void set_mtime(const std::filesystem::path& p, Clock::WallTime t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ns / 1'000'000'000;
  ts[0].tv_nsec = ts[1].tv_nsec = ns % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
}

struct FixedSessions : macos::GuiSessionDiscovery {
  std::set<std::uint32_t> users{0};
  std::set<std::uint32_t> gui_users() override { return users; }
};

}  // namespace

TEST(UpdateScheduler, FailureBackoffByMarkerAge) {
  struct Row {
    const char* name;
    std::optional<Clock::Duration> age;  // none: no marker; negative: dated in the future
    Lines log;
    std::vector<Clock::Duration> sleeps;
    bool remove_during_wait = false;
  } rows[] = {
      {"no marker", std::nullopt, {}, {}},
      {"just under",
       1799500ms,
       {"[root-update] Previous update failed; retrying in 0 seconds.",
        "[root-update] Previous update retry interval elapsed."},
       {500ms}},
      {"at the boundary", 1800s, {"[root-update] Previous update retry interval elapsed."}, {}},
      {"past the boundary", 86400s, {"[root-update] Previous update retry interval elapsed."}, {}},
      {"fresh",
       1s,
       {"[root-update] Previous update failed; retrying in 1799 seconds.",
        "[root-update] Previous update retry interval elapsed."},
       {1799s}},
      {"in the future",
       -100s,
       {"[root-update] Previous update failed; retrying in 1800 seconds.",
        "[root-update] Previous update retry interval elapsed."},
       {1800s}},
      {"removed mid-wait",
       100s,
       {"[root-update] Previous update failed; retrying in 1700 seconds."},
       {1700s},
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    quillon_testing::TempDir t;
    auto marker = t.path() / ".corvellaupdate_failed";
    macos::VirtualClock clock;
    FixedSessions sessions;
    macos::FunctionHostAgentQuery agents;
    if (r.age) {
      ASSERT_TRUE(jvq_common::fs::write_file_atomic(marker, ""));
      set_mtime(marker, clock.wall_now() - *r.age);
    }
    if (r.remove_during_wait)
      clock.on_sleep = [&](Clock::Duration) { std::filesystem::remove(marker); };
    LogCapture logs;
    macos::UpdateScheduler(clock, sessions, agents, marker).apply_failure_backoff();
    EXPECT_EQ(logs.lines(kUpdater), r.log);
    EXPECT_EQ(clock.sleeps(), r.sleeps);
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

TEST(UpdateScheduler, MarkerThatCannotBeRemovedIsReportedAndSchedulingGoesOn) {
  quillon_testing::TempDir t;
  auto marker = t.path() / "marker";
  std::filesystem::create_directory(marker);  // unlink fails with "Is a directory"
  macos::VirtualClock clock;
  set_mtime(marker, clock.wall_now() - 2h);
  FixedSessions sessions;
  macos::FunctionHostAgentQuery agents;
  LogCapture logs;
  macos::UpdateScheduler s(clock, sessions, agents, marker);
  s.start();
  EXPECT_EQ(logs.lines(kUpdater),
            (Lines{"[root-update] Auto-update scheduler thread started.",
                   "[root-update] Failed to clear failure marker: Is a directory"}));
  EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{30s}));
}

TEST(UpdateScheduler, CycleIsIdleOnlyWhenEveryUserAnswersIdle) {
  struct Row {
    const char* name;
    std::map<std::uint32_t, jvq_common::Result<bool>> answers;
    bool idle;
    std::vector<std::uint32_t> asked;
  } rows[] = {
      {"all idle", {{0, true}, {501, true}, {502, true}}, true, {0, 501, 502}},
      {"one busy stops the walk", {{0, true}, {501, false}, {502, true}}, false, {0, 501}},
      {"unreachable agent", {{0, jvq_common::fail("deadline has elapsed")}}, false, {0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    macos::VirtualClock clock;
    FixedSessions sessions;
    sessions.users.clear();
    for (const auto& [uid, _] : r.answers) sessions.users.insert(uid);
    std::vector<std::uint32_t> asked;
    macos::FunctionHostAgentQuery agents;
    agents.idle = [&](std::uint32_t uid) {
      asked.push_back(uid);
      return r.answers.at(uid);
    };
    LogCapture logs;
    macos::UpdateScheduler s(clock, sessions, agents, "/nonexistent/marker");
    EXPECT_EQ(s.cycle(), r.idle);
    EXPECT_EQ(asked, r.asked);
    Lines want{"[root-update] Running scheduled update check..."};
    if (!r.idle) want.push_back("[root-update] Active session in progress, retrying in 10 min.");
    EXPECT_EQ(logs.lines(kUpdater), want);
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::Duration>{r.idle ? 86400s : 600s}));
  }
}

TEST(GuiSessions, WhoUsersWithGuiDomainAndConsoleOwner) {
  macos::SystemPaths paths;
  macos::MapUserLookup users({{"alice", 501}, {"bob", 502}, {"carol", 503}});
  std::set<std::string> gui_domains{"gui/501", "gui/503", "gui/504"};
  bool who_runs = true;
  std::string who_out =
      "alice    console  Jan  1 10:00\r\nbob ttys000\n\n   \nalice ttys001\n-n x\n";
  macos::ScriptedCommandRunner runner(
      [&](const std::vector<std::string>& argv) -> jvq_common::Result<macos::CommandOutput> {
        if (argv[0] == paths.who) {
          if (!who_runs) return jvq_common::fail("cannot run /usr/bin/who");
          return macos::ScriptedCommandRunner::exit_code(0, who_out);
        }
        EXPECT_EQ(argv.size(), 3u);
        EXPECT_EQ(argv[0], paths.launchctl);
        EXPECT_EQ(argv[1], "print");
        return macos::ScriptedCommandRunner::exit_code(gui_domains.contains(argv[2]) ? 0 : 113);
      });
  macos::FixedConsoleOwner console(504);
  macos::LaunchdGuiSessions sessions(runner, users, console, paths);

  EXPECT_EQ(sessions.gui_users(), (std::set<std::uint32_t>{501, 504}));
  // The user names only ever reach the account lookup; alice is checked once.
  EXPECT_EQ(runner.calls(),
            (std::vector<std::vector<std::string>>{{paths.who},
                                                   {paths.launchctl, "print", "gui/501"},
                                                   {paths.launchctl, "print", "gui/502"},
                                                   {paths.launchctl, "print", "gui/504"}}));

  runner.clear();
  console.set(0);
  who_runs = false;
  EXPECT_EQ(sessions.gui_users(), (std::set<std::uint32_t>{0}));
  EXPECT_EQ(runner.calls().size(), 1u);  // root needs no GUI-domain check

  console.set(std::nullopt);
  EXPECT_EQ(sessions.gui_users(), (std::set<std::uint32_t>{0}));
}
