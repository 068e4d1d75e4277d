// The click guard's rule over a recording core and a fake clock: a click counts as the
// user's own only more than 120 ms after the remote side's last click, and only after its
// own 120 ms wait; a failing question refuses; allowed remote changes run at once.
#include "ui_cm/click_guard.hpp"

#include <gtest/gtest.h>

#include <QTest>

#include "recording_core.hpp"
#include "ui_core/timers.hpp"
#include "window_fixture.hpp"

namespace ui_cm {
namespace {

using ui_core::testing::process_until;

struct GuardRig {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ClickGuard> guard;
  int ran = 0, refused = 0;
  GuardRig() {
    t = std::make_unique<ui_core::testing::TestWindow>("cm", 0, &timers);
    guard = std::make_unique<ClickGuard>(*t->w);
    guard->allowRemote = [] { return false; };
    QObject::connect(guard.get(), &ClickGuard::refused, [this] { ++refused; });
  }
  void click(std::int32_t conn = 7) {
    guard->check(conn, [this] { ++ran; });
  }
  // The check's first question answered, its wait run out, its second answered.
  void settle() {
    process_until([&] { return guard->pending() > 0 || refused > 0; }, std::chrono::seconds(2));
    timers.advance(kClickWaitMs);
    process_until([&] { return guard->pending() == 0 && (ran + refused) > 0; }, std::chrono::seconds(2));
  }
};

TEST(ClickGuard, TheClickCountsOnlyMoreThan120MsAfterTheRemoteSidesLastClick) {
  struct Case {
    std::int64_t ago;  // the remote side's last click, before this click
    bool runs;
  };
  for (const Case c : {Case{10, false}, Case{120, false}, Case{121, true}, Case{1000, true}}) {
    GuardRig r;
    r.core.answers["cmGetClickTime"] = ui_abi::Value{static_cast<double>(r.timers.now_ms() - c.ago)};
    r.click();
    // Nothing runs before the guard's own wait.
    EXPECT_EQ(r.ran, 0);
    r.settle();
    EXPECT_EQ(r.ran, c.runs ? 1 : 0) << c.ago;
    EXPECT_EQ(r.refused, c.runs ? 0 : 1) << c.ago;
    ASSERT_EQ(r.core.calls_of("cmCheckClickTime").size(), 1u);
    EXPECT_EQ(std::get<std::int64_t>(r.core.calls_of("cmCheckClickTime")[0].args[0]), 7);
  }
}

TEST(ClickGuard, AFailingQuestionRefusesTheClick) {
  for (const char* failing : {"cmCheckClickTime", "cmGetClickTime"}) {
    GuardRig r;
    r.core.answers["cmGetClickTime"] = ui_abi::Value{0.0};
    r.core.failures[failing] = "no connection";
    r.click();
    if (std::string(failing) == "cmGetClickTime") {
      process_until([&] { return r.guard->pending() > 0; });
      r.timers.advance(kClickWaitMs);
    }
    EXPECT_TRUE(process_until([&] { return r.refused == 1; })) << failing;
    EXPECT_EQ(r.ran, 0) << failing;
    EXPECT_EQ(r.guard->pending(), 0u) << failing;
  }
}

TEST(ClickGuard, AllowedRemoteChangesRunAtOnceWithoutAsking) {
  GuardRig r;
  r.guard->allowRemote = [] { return true; };
  r.click();
  EXPECT_EQ(r.ran, 1);
  EXPECT_TRUE(r.core.calls_of("cmCheckClickTime").empty());
}

TEST(ClickGuard, TheRemoteOptionsAllowChanges) {
  struct Case {
    const char* same_account;
    const char* allow_local;
    bool allowed;
  };
  for (const Case c : {Case{"", "", false}, Case{"Y", "", true}, Case{"", "Y", true}, Case{"N", "N", false},
                       Case{"", "yes", false}}) {
    GuardRig r;
    r.core.answers["mainGetOptionSync:vqk-same-account-control"] = ui_abi::Value{std::string(c.same_account)};
    r.core.answers["mainGetLocalOption:allow-remote-cm-modification"] = ui_abi::Value{std::string(c.allow_local)};
    EXPECT_EQ(allowRemoteCMModification(*r.t->w), c.allowed) << c.same_account << "/" << c.allow_local;
  }
}

TEST(ClickGuard, AGuardGoneBeforeTheAnswerRunsNothing) {
  GuardRig r;
  r.core.answers["cmGetClickTime"] = ui_abi::Value{0.0};
  r.click();
  process_until([&] { return r.guard->pending() > 0; });
  r.guard.reset();
  r.timers.advance(kClickWaitMs);
  QTest::qWait(50);
  EXPECT_EQ(r.ran, 0);
}

}  // namespace
}  // namespace ui_cm
