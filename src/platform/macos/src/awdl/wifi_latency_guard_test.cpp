/*
 * Drives the guard with a scripted ifconfig, host agent and console owner on a virtual clock, and
 * compares the exact commands, log lines and marker state. LatencyRig holds the fakes, and its
 * make() must run before cycle(), which uses the guard without a check. Each cycle sleeps one
 * virtual second, so the number of cycles also sets the time that the log throttles see. Some
 * tables share one rig across their rows, which makes the row order part of the test.
 */
#include <gtest/gtest.h>

#include "jvq_common/base/fs.hpp"
#include "macos/awdl.hpp"
#include "testing/log_capture.hpp"
#include "testing/testing.hpp"

namespace {

using namespace std::chrono_literals;
using Argv = std::vector<std::string>;
using Calls = std::vector<Argv>;
using Lines = std::vector<std::string>;

constexpr const char* kAwdl = "libcorvella::platform::macos::awdl";
const std::string kIfc = "/sbin/ifconfig";
// The first look and the read-back after a change use this same command, so a full pause shows up
// as kState, kDown, kState and a restore as kUp, kState.
const Argv kState{kIfc, "awdl0"};
const Argv kDown{kIfc, "awdl0", "down"};
const Argv kUp{kIfc, "awdl0", "up"};

// A scripted ifconfig with one AWDL interface.
struct FakeIfconfig {
  // While false, every command exits with status 1, the changes included.
  bool present = true;
  bool up = true;
  bool stuck_up = false;  // "down" succeeds but the flag stays
  bool up_fails = false;  // "up" exits with status 1

  [[nodiscard]] jvq_common::Result<macos::CommandOutput> operator()(const Argv& argv) {
    using R = macos::ScriptedCommandRunner;
    if (!present) return R::exit_code(1, "");
    if (argv == kDown) {
      // With stuck_up the command still reports success, so only the guard's read-back can notice
      // that nothing changed.
      if (!stuck_up) up = false;
      return R::exit_code(0);
    }
    if (argv == kUp) {
      if (up_fails) return R::exit_code(1);
      up = true;
      return R::exit_code(0);
    }
    if (argv == kState)
      return R::exit_code(0,
                          up ? "awdl0: flags=8943<UP,BROADCAST,RUNNING,PROMISC,SIMPLEX,MULTICAST> "
                               "mtu 1484\n\tether 0a:1b\n"
                             : "awdl0: flags=8902<BROADCAST,PROMISC,SIMPLEX,MULTICAST> mtu 1484\n");
    // A command outside the three known ones fails the test itself, even if the guard would
    // swallow the error as a warning.
    ADD_FAILURE() << "unexpected command " << argv.size();
    return jvq_common::fail("unexpected command");
  }
};

// One guard with every dependency scripted.
struct LatencyRig {
  quillon_testing::TempDir tmp;
  macos::SystemPaths paths = macos::SystemPaths::under_root(tmp.path());
  macos::VirtualClock clock;
  FakeIfconfig ifc;
  // The lambda looks at ifc on every call, so a test can change its fields between cycles.
  macos::ScriptedCommandRunner runner{[this](const Argv& a) { return ifc(a); }};
  macos::FixedConsoleOwner console{501};
  macos::FunctionHostAgentQuery agents;
  std::string option = "Y";
  jvq_common::Result<std::string> session = std::string("active");
  std::vector<std::uint32_t> asked;
  std::atomic<bool> stop{false};
  int exits = 0;
  macos::testing::LogCapture logs;
  std::unique_ptr<macos::WifiLatencyGuard> guard;

  LatencyRig() {
    paths.ifconfig = kIfc;
    // The marker can only be written when its directory exists;
    // PauseIsRefusedWhenItCannotBeRemembered removes it again to force the failure.
    std::filesystem::create_directories(paths.awdl_pause_marker.parent_path());
    agents.wifi = [this](std::uint32_t uid) {
      asked.push_back(uid);
      return session;
    };
  }
  // A second call builds a new guard over the same fakes and marker file, which is how a restart
  // of the service is played.
  macos::WifiLatencyGuard& make() {
    guard = std::make_unique<macos::WifiLatencyGuard>(macos::WifiLatencyGuard::Deps{
        .clock = clock,
        .runner = runner,
        .console = console,
        .agents = agents,
        .get_option =
            [this](const std::string& key) {
              EXPECT_EQ(key, "vqk-wifi-low-latency");
              return option;
            },
        .paths = paths,
        .stop_requested = stop,
        .exit_process = [this] { ++exits; },
    });
    return *guard;
  }
  // Runs one cycle and returns the commands it issued.
  Calls cycle() {
    // Drops the commands of earlier cycles, so that the returned list belongs to this cycle alone.
    runner.clear();
    guard->cycle();
    return runner.calls();
  }
  bool marker() const { return std::filesystem::exists(paths.awdl_pause_marker); }
};

}  // namespace

// All rows run on one rig, each starting from the state the previous one left. "Stays down", for
// example, needs the pause made by "session starts", and its single kState shows that a pause in
// force is checked but not repeated.
TEST(WifiLatencyGuard, PausesDuringSessionAndRestoresOnlyWhatItTookDown) {
  LatencyRig r;
  auto& g = r.make();
  struct Row {
    const char* name;
    std::function<void(LatencyRig&)> set;
    Calls calls;
    bool paused;
    Lines log;
  } rows[] = {
      {"session starts",
       [](LatencyRig&) {},
       {kState, kDown, kState},
       true,
       {"[wifi-latency] AWDL paused for active Quillon session"}},
      {"stays down", [](LatencyRig&) {}, {kState}, true, {}},
      {"macOS brings it up again",
       [](LatencyRig& r) { r.ifc.up = true; },
       {kState, kDown, kState},
       true,
       {}},  // within 10 s of the last info line
      {"answer other than exactly active",
       [](LatencyRig& r) { r.session = std::string("Active"); },
       {kUp, kState},
       false,
       {"[wifi-latency] AWDL restored; waiting for next session"}},
      {"option off while idle runs nothing", [](LatencyRig& r) { r.option = "N"; }, {}, false, {}},
      {"interface already down at session start",
       [](LatencyRig& r) {
         // The two rows before left the option at "N" and the session at "Active", so both are set
         // back here. The interface is then taken down behind the guard's back, which must not
         // make the guard its owner.
         r.option = "Y";
         r.session = std::string("active");
         r.ifc.up = false;
       },
       {kState},
       false,
       {}},
      {"session over: not brought up",
       [](LatencyRig& r) { r.session = std::string("idle"); },
       {},
       false,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.set(r);
    r.logs.clear();
    EXPECT_EQ(r.cycle(), row.calls);
    EXPECT_EQ(g.paused_by_guard(), row.paused);
    EXPECT_EQ(r.marker(), row.paused);
    // The user is remembered in every row, also with the option off, because only the console
    // owner decides it.
    EXPECT_EQ(g.remembered_user(), 501u);
    EXPECT_EQ(r.logs.lines(kAwdl), row.log);
  }
  // Seven rows make seven pauses of one second, including the cycle that ran no command.
  EXPECT_EQ(r.clock.sleeps(), std::vector<macos::Clock::Duration>(std::size(rows), 1s));
}

// The rows follow one another on one guard. In the switch from 501 to 502 the first two commands
// undo the old pause and the last three make the new one, so the interface is up in between.
TEST(WifiLatencyGuard, ConsoleUserChanges) {
  LatencyRig r;
  auto& g = r.make();
  struct Row {
    const char* name;
    std::optional<std::uint32_t> console;
    Calls calls;
    std::vector<std::uint32_t> asked;
    bool paused;
    std::optional<std::uint32_t> remembered;
  } rows[] = {
      {"first user", 501, {kState, kDown, kState}, {501}, true, 501},
      // Restored before the new user's host agent is asked, then paused for it.
      {"switch while paused", 502, {kUp, kState, kState, kDown, kState}, {502}, true, 502},
      {"console owned by root", 0, {kUp, kState}, {}, false, std::nullopt},
      {"console unreadable", std::nullopt, {}, {}, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    r.console.set(row.console);
    r.asked.clear();
    EXPECT_EQ(r.cycle(), row.calls);
    // Root and an unreadable console leave this empty: no host agent is asked without a valid
    // user.
    EXPECT_EQ(r.asked, row.asked);
    EXPECT_EQ(g.paused_by_guard(), row.paused);
    EXPECT_EQ(g.remembered_user(), row.remembered);
  }
}

// While the restore fails, the guard must stay with the old user and keep its ownership, or the
// interface would be left down with nobody to bring it back.
TEST(WifiLatencyGuard, RestoreThatKeepsFailingAfterUserChangeRetriesEverySecond) {
  LatencyRig r;
  auto& g = r.make();
  ASSERT_EQ(r.cycle(), (Calls{kState, kDown, kState}));
  r.console.set(502);
  r.ifc.up_fails = true;
  r.logs.clear();
  r.asked.clear();
  // The cycles fall at seconds 0 to 30. The first warning is logged at once, 29 are held back, and
  // the one at second 30 appears as "(x30)", counting itself.
  for (int i = 0; i < 31; ++i) {
    // No kState follows, because a change that exits non-zero returns before the read-back.
    EXPECT_EQ(r.cycle(), (Calls{kUp}));
    EXPECT_EQ(g.remembered_user(), 501u);  // the new user is not taken on
  }
  EXPECT_TRUE(r.asked.empty());  // neither option nor session looked at
  EXPECT_TRUE(g.paused_by_guard());
  EXPECT_EQ(r.logs.lines(kAwdl),
            (Lines{"[wifi-latency] Restore: ifconfig AWDL change failed",
                   "[wifi-latency] Restore: ifconfig AWDL change failed (x30)"}));
  r.ifc.up_fails = false;
  // The first working restore is followed in the same cycle by the pause for the new user.
  EXPECT_EQ(r.cycle(), (Calls{kUp, kState, kState, kDown, kState}));
  EXPECT_EQ(g.remembered_user(), 502u);
}

// The 21 cycles cover seconds 0 to 20. The info line comes at 0, 10 and 20, the later two standing
// for ten pauses each, while a repeated warning is still held back at second 20.
TEST(WifiLatencyGuard, ThrottledLinesCarryTheirCounts) {
  struct Row {
    const char* name;
    std::function<void(LatencyRig&)> set;
    std::function<void(LatencyRig&)> each;  // before every cycle
    Lines log;
  } rows[] = {
      {"macOS keeps bringing it up",
       [](LatencyRig&) {},
       [](LatencyRig& r) { r.ifc.up = true; },
       {"[wifi-latency] AWDL paused for active Quillon session",
        "[wifi-latency] AWDL paused for active Quillon session (x10)",
        "[wifi-latency] AWDL paused for active Quillon session (x10)"}},
      {"no host agent",
       [](LatencyRig& r) { r.session = jvq_common::fail("connection refused"); },
       [](LatencyRig&) {},
       {"[wifi-latency] Session unavailable; restoring AWDL: connection refused"}},
      {"no awdl0",
       [](LatencyRig& r) { r.ifc.present = false; },
       [](LatencyRig&) {},
       {"[wifi-latency] Interface: AWDL interface unavailable"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh rig for each row, so that no throttle carries a count over from the row before.
    LatencyRig r;
    r.make();
    row.set(r);
    for (int i = 0; i < 21; ++i) {
      row.each(r);
      r.cycle();
    }
    EXPECT_EQ(r.logs.lines(kAwdl), row.log);
  }
  // 30 s later the suppressed count shows up.
  LatencyRig r;
  r.make();
  r.ifc.present = false;
  for (int i = 0; i < 31; ++i) r.cycle();
  EXPECT_EQ(r.logs.lines(kAwdl),
            (Lines{"[wifi-latency] Interface: AWDL interface unavailable",
                   "[wifi-latency] Interface: AWDL interface unavailable (x30)"}));
  // Nothing was paused, so no restore ever ran a command.
  r.session = std::string("idle");
  // The interface is still missing here, but without a wanted pause or an owned one the guard does
  // not even look at it.
  EXPECT_EQ(r.cycle(), Calls{});
}

// Feeds raw replies straight to set_awdl_interface without a guard. The "exit status" row prints
// "<UP>" to show that output is ignored once the status is non-zero, and the second-line row shows
// that only the first line is parsed.
TEST(WifiLatencyGuard, InterfaceStateErrors) {
  struct Row {
    const char* name;
    jvq_common::Result<macos::CommandOutput> reply;
    std::string want;
  } rows[] = {
      {"no output", macos::ScriptedCommandRunner::exit_code(0, ""),
       "Cannot read AWDL interface state"},
      {"no flag list", macos::ScriptedCommandRunner::exit_code(0, "awdl0: flags=8943 mtu\n"),
       "Cannot read AWDL interface state"},
      {"flags on second line only", macos::ScriptedCommandRunner::exit_code(0, "awdl0:\n<UP>\n"),
       "Cannot read AWDL interface state"},
      {"exit status", macos::ScriptedCommandRunner::exit_code(1, "<UP>"),
       "AWDL interface unavailable"},
      {"cannot start", jvq_common::fail("cannot run /sbin/ifconfig: No such file or directory"),
       "cannot run /sbin/ifconfig: No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    macos::ScriptedCommandRunner runner([&](const Argv&) { return row.reply; });
    auto r = macos::set_awdl_interface(runner, kIfc, macos::AwdlMode::ReadOnly);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, row.want);
  }
  // Only an exact "UP" piece counts; a "\r" before the line end is dropped.
  for (auto [out, up] : {std::pair{"x: flags=1<UP>\r\n", true},
                         {"x: <POINTOPOINT,UP>", true},
                         {"x: <UPPER,SETUP>", false},
                         {"x: <> <UP>", false}}) {
    macos::ScriptedCommandRunner runner(
        [&](const Argv&) { return macos::ScriptedCommandRunner::exit_code(0, out); });
    // An error result would also differ from the expected bool, so this checks success and value
    // together.
    EXPECT_EQ(macos::set_awdl_interface(runner, kIfc, macos::AwdlMode::ReadOnly), up) << out;
  }
}

// The marker is written before "down" is sent, so a pause that has no effect still counts as owned
// and must be undone by a restore.
TEST(WifiLatencyGuard, PauseThatDoesNotTakeKeepsOwnership) {
  LatencyRig r;
  auto& g = r.make();
  r.ifc.stuck_up = true;
  EXPECT_EQ(r.cycle(), (Calls{kState, kDown, kState}));
  EXPECT_TRUE(g.paused_by_guard());
  EXPECT_EQ(r.logs.lines(kAwdl), (Lines{"[wifi-latency] Interface: AWDL remained UP after pause"}));
  // Session over: brought up although the pause never took.
  r.session = std::string("idle");
  EXPECT_EQ(r.cycle(), (Calls{kUp, kState}));
  EXPECT_FALSE(g.paused_by_guard());
}

// The marker file is the only thing that carries the pause from the first guard to the second.
TEST(WifiLatencyGuard, PausedStateSurvivesACrash) {
  LatencyRig r;
  r.make();
  ASSERT_EQ(r.cycle(), (Calls{kState, kDown, kState}));
  ASSERT_TRUE(r.marker());
  r.guard.reset();  // the service dies without restoring

  auto& g = r.make();
  EXPECT_TRUE(g.paused_by_guard());
  // With the option off the new guard must still undo the old pause. It also keeps the command
  // list short: with "Y" and an active session a new pause would follow the restore.
  r.option = "N";
  EXPECT_EQ(r.cycle(), (Calls{kUp, kState}));
  EXPECT_FALSE(g.paused_by_guard());
  EXPECT_FALSE(r.marker());
  EXPECT_TRUE(r.ifc.up);
}

TEST(WifiLatencyGuard, PauseIsRefusedWhenItCannotBeRemembered) {
  LatencyRig r;
  // Without the directory the marker cannot be written, so the cycle ends after the first kState
  // and "down" is never sent.
  std::filesystem::remove_all(r.paths.awdl_pause_marker.parent_path());
  auto& g = r.make();
  EXPECT_EQ(r.cycle(), (Calls{kState}));
  EXPECT_FALSE(g.paused_by_guard());
  EXPECT_TRUE(r.ifc.up);
}

// One ordinary cycle sets up the state, then run() is entered with the stop flag already set, so
// it goes straight to stop().
TEST(WifiLatencyGuard, StopRestoresAndExits) {
  struct Row {
    const char* name;
    bool paused_first;
    bool up_fails;
    Calls stop_calls;
    Lines log;
  } rows[] = {
      {"while paused",
       true,
       false,
       {kUp, kState},
       {"[wifi-latency] AWDL restored; waiting for next session"}},
      {"restore fails",
       true,
       true,
       {kUp},
       {"[wifi-latency] Exit restore failed: ifconfig AWDL change failed"}},
      {"not paused", false, false, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LatencyRig r;
    auto& g = r.make();
    if (!row.paused_first) r.session = std::string("idle");
    r.cycle();
    // Set only after the first cycle, so the failure hits the exit restore and not the setup.
    r.ifc.up_fails = row.up_fails;
    r.logs.clear();
    r.runner.clear();
    r.stop = true;
    g.run();
    EXPECT_EQ(r.runner.calls(), row.stop_calls);
    // The injected exit only counts, which lets run() return; a failed restore must still reach
    // it.
    EXPECT_EQ(r.exits, 1);
    EXPECT_EQ(r.logs.lines(kAwdl), row.log);
  }
}

TEST(WifiLatencyGuard, SignalDuringSessionQueryRestoresThenStops) {
  LatencyRig r;
  auto& g = r.make();
  ASSERT_EQ(r.cycle(), (Calls{kState, kDown, kState}));
  r.ifc.up = true;  // would need another pause
  // Raises the stop flag in the middle of the query and still answers "active", so the guard has
  // to prefer the stop over the answer.
  r.agents.wifi = [&](std::uint32_t) {
    r.stop = true;
    return jvq_common::Result<std::string>("active");
  };
  r.runner.clear();
  r.clock.clear_sleeps();
  g.run();
  // The cycle restores instead of pausing; the stop then finds nothing to restore.
  EXPECT_EQ(r.runner.calls(), (Calls{kUp, kState}));
  // One sleep proves that the loop ended after the cycle in which the stop arrived.
  EXPECT_EQ(r.clock.sleeps(), std::vector<macos::Clock::Duration>{1s});
  EXPECT_EQ(r.exits, 1);
}

// A stop that is already set skips the loop entirely, without a command or a sleep, yet the exit
// must still happen once.
TEST(WifiLatencyGuard, StopRequestedBeforeFirstCycle) {
  LatencyRig r;
  auto& g = r.make();
  r.stop = true;
  g.run();
  EXPECT_TRUE(r.runner.calls().empty());
  EXPECT_TRUE(r.clock.sleeps().empty());
  EXPECT_EQ(r.exits, 1);
}
