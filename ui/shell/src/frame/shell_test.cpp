// The shell's rules as tables and its model against the recording core on a fake clock:
// the status answers, a stale poll, the settings tab's take-over, navigation.
#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "ui_core/tabs.hpp"
#include "ui_shell/assist_page.hpp"
#include "ui_models/user_model.hpp"
#include "ui_shell/device_page.hpp"
#include "ui_shell/shell.hpp"
#include "ui_shell/topbar.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// A fixed time, so that starts such as kNow - 5000 can be compared exactly.
constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(ShellStatusRules, AnswersChangeTheStateOrLeaveItAsItWas) {
  const ShellStatus idle;
  // Under control for five seconds already, which tells a kept start (kNow - 5000) from a fresh
  // one (kNow).
  const ShellStatus two{true, 2, kNow - 5000};
  struct Case {
    const char* name;
    ShellStatus old;
    const char* answer;
    std::optional<ShellStatus> want;
  };
  // A missing result means the answer is refused and the old state stands. The refused rows start
  // from `two`, a state that would visibly change if part of the answer slipped through. Counts
  // are tried on both sides of the limit: 10000 is taken, 10001 is not.
  const Case cases[] = {
      {"online, no count", idle, R"({"status_num":1})", ShellStatus{true, 0, std::nullopt}},
      {"null count is 0", idle, R"({"status_num":1,"video_conn_count":null})", ShellStatus{true, 0, std::nullopt}},
      {"other status is offline", two, R"({"status_num":2,"video_conn_count":2})", ShellStatus{false, 2, kNow - 5000}},
      {"0 -> 2 starts now", idle, R"({"status_num":1,"video_conn_count":2})", ShellStatus{true, 2, kNow}},
      {"2 -> 1 keeps the start", two, R"({"status_num":1,"video_conn_count":1})", ShellStatus{true, 1, kNow - 5000}},
      {"1 -> 0 clears it", two, R"({"status_num":1,"video_conn_count":0})", ShellStatus{true, 0, std::nullopt}},
      {"the largest count", idle, R"({"status_num":1,"video_conn_count":10000})", ShellStatus{true, 10000, kNow}},
      {"not JSON", two, "not json", std::nullopt},
      {"not an object", two, R"([{"status_num":1}])", std::nullopt},
      {"negative count", two, R"({"status_num":1,"video_conn_count":-1})", std::nullopt},
      {"fractional count", two, R"({"status_num":1,"video_conn_count":1.5})", std::nullopt},
      {"count over 10 000", two, R"({"status_num":1,"video_conn_count":10001})", std::nullopt},
      {"count as text", two, R"({"status_num":1,"video_conn_count":"3"})", std::nullopt},
      {"count beyond 64 bits", two, R"({"status_num":1,"video_conn_count":99999999999999999999})", std::nullopt},
      {"no status", two, R"({"video_conn_count":0})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = next_shell_status(c.old, QString::fromUtf8(c.answer), kNow);
    // Stops the test on a mismatch, so the comparison below does not read an empty optional.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
    }
  }
}

struct ShellTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock{kNow};
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ShellModel> shell;
  std::vector<ui_core::ConnectArgs> connects;
  int update_starts = 0;

  ShellTest() { core.answers["mainGetConnectStatus"] = Value{std::string(R"({"status_num":1})")}; }
  // Builds a new window and shell on the same core and clock, so a test can change an answer and
  // open again. The old shell goes first because it refers to the window that is replaced next.
  ShellModel& open() {
    shell.reset();
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());  // toasts need the window's overlay
    // takeOverSettingsTab() does nothing in a window without a tab controller.
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::main, clock));
    // The null user name makes the shell follow the window's own user model; the last argument
    // counts the starts of the update check.
    shell = std::make_unique<ShellModel>(
        *t->w,
        [this](const ui_core::ConnectArgs& a) {
          connects.push_back(a);
          return QtFuture::makeReadyFuture();
        },
        nullptr, [this] { ++update_starts; });
    return *shell;
  }
  // Sets what the polls from now on are told; the shell learns of it at its next poll.
  void status(const char* answer) { core.answers["mainGetConnectStatus"] = Value{std::string(answer)}; }
  ~ShellTest() override {
    shell.reset();
    t.reset();
  }
};

TEST_F(ShellTest, TheDeviceNameIsReadOnceAndAFailureIsEmpty) {
  core.answers["mainGetLoginDeviceInfo"] = Value{std::string(R"({"name":"Studio Mac","os":"macos"})")};
  EXPECT_EQ(open().deviceName(), "Studio Mac");
  EXPECT_EQ(shell->sidebarDeviceLabel(), "Studio Mac");
  // A name that is no text, text that is not JSON, an empty answer and a missing name all end the
  // same way, and the sidebar then shows "..." in place of a blank label.
  for (const char* info : {R"({"name":7})", "not json", "", R"({"os":"macos"})"}) {
    core.answers["mainGetLoginDeviceInfo"] = Value{std::string(info)};
    EXPECT_EQ(open().deviceName(), "") << info;
    EXPECT_EQ(shell->sidebarDeviceLabel(), "...") << info;
  }
  // Five shells were opened, one before the loop and four in it. Both getters were called on each,
  // so they do not ask the core again.
  EXPECT_EQ(core.calls_of("mainGetLoginDeviceInfo").size(), 5u);
  EXPECT_EQ(update_starts, 5) << "each shell starts the update check once";
}

TEST_F(ShellTest, WithoutAUserNameTheBarAndDevicePageFollowTheWindowsUserModel) {
  ShellModel& s = open();
  auto& user = t->w->globalFFI()->model<ui_models::UserModel>(*t->w);
  EXPECT_FALSE(s.topbar().signedIn());
  int changes = 0;
  QObject::connect(&s.topbar(), &VqkTopbar::userChanged, [&] { ++changes; });
  // Set on the window's model and not through the shell: the bar and the device page have to
  // notice by themselves.
  user.userName.set(QStringLiteral("bob"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(s.topbar().userName(), "bob");
  EXPECT_EQ(s.device().hero(), "idle");
  user.userName.set(QString());
  EXPECT_FALSE(s.topbar().signedIn());
  EXPECT_EQ(s.device().hero(), "signIn");
}

TEST_F(ShellTest, ThePollRunsAtOnceThenEverySecondAndRebuildsOnlyOnAChange) {
  ShellModel& s = open();
  int changes = 0;
  QObject::connect(&s, &ShellModel::statusChanged, [&] { ++changes; });
  // Advancing by nothing fires the first poll, which is due at once. Its answer still arrives
  // through the event loop, hence the wait.
  clock.advance(0);
  ASSERT_TRUE(process_until([&] { return s.online(); }));
  EXPECT_EQ(changes, 1);
  status(R"({"status_num":1,"video_conn_count":2})");
  clock.advance(ShellModel::kPollMs);
  ASSERT_TRUE(process_until([&] { return s.videoConnCount() == 2; }));
  // The fake clock stands still while the answer travels, so the start equals the present time
  // exactly.
  EXPECT_EQ(s.status().controlledSinceMs, clock.now_ms());
  EXPECT_EQ(changes, 2);
  // The same answer again, and an unreadable one: no rebuild, nothing changed.
  for (const char* answer : {R"({"status_num":1,"video_conn_count":2})", "not json",
                             R"({"status_num":1,"video_conn_count":-3})"}) {
    status(answer);
    // None of these answers changes the state, so there is no change to wait for; the counter of
    // answered polls shows that this one was handled.
    const int before = s.pollsAnswered();
    clock.advance(ShellModel::kPollMs);
    ASSERT_TRUE(process_until([&] { return s.pollsAnswered() == before + 1; }));
    EXPECT_EQ(changes, 2) << answer;
    EXPECT_EQ(s.videoConnCount(), 2) << answer;
  }
  // A failed call leaves it too.
  core.failures["mainGetConnectStatus"] = "down";
  // A failed call moves the counter too, otherwise the wait below would time out.
  const int before = s.pollsAnswered();
  clock.advance(ShellModel::kPollMs);
  ASSERT_TRUE(process_until([&] { return s.pollsAnswered() == before + 1; }));
  EXPECT_EQ(s.videoConnCount(), 2);
  EXPECT_EQ(s.online(), true);
}

// The answers are handed in directly with chosen numbers, as if polls had overtaken each other.
TEST_F(ShellTest, AnAnswerOlderThanTheLastTakenIsDropped) {
  ShellModel& s = open();
  s.on_status(2, R"({"status_num":1,"video_conn_count":3})");
  // Poll 1 answers after poll 2 was taken: its offline state and count of 0 must not show.
  s.on_status(1, R"({"status_num":0,"video_conn_count":0})");
  EXPECT_TRUE(s.online());
  EXPECT_EQ(s.videoConnCount(), 3);
  // An unreadable answer takes nothing, so the one before it still counts.
  s.on_status(4, "not json");
  s.on_status(3, R"({"status_num":1,"video_conn_count":1})");
  EXPECT_EQ(s.videoConnCount(), 1);
  // The same sequence again (no newer one came) is taken.
  s.on_status(3, R"({"status_num":1,"video_conn_count":0})");
  EXPECT_EQ(s.videoConnCount(), 0);
}

TEST_F(ShellTest, AClassicSettingsTabIsClosedAtTheNextTickAndTheShellOpensGeneral) {
  ShellModel& s = open();
  clock.advance(0);
  ASSERT_TRUE(process_until([&] { return s.online(); }));
  ui_core::TabInfo home;
  home.key = "Home";
  ui_core::TabInfo settings;
  settings.key = "Settings";
  t->w->tabs()->add(home);
  t->w->tabs()->add(settings);
  // Leaves "network" as the stored tab before going back to the device page, so "general" below is
  // the take-over's doing and not a value that was there all along.
  s.openSettings("network");
  s.navigate(static_cast<int>(VqkNav::device));
  // An unchanged answer: the take-over runs all the same.
  clock.advance(ShellModel::kPollMs);
  ASSERT_TRUE(process_until([&] { return t->w->tabs()->length() == 1; }));
  EXPECT_EQ(t->w->tabs()->tabs().front().key, "Home");
  EXPECT_EQ(s.nav(), VqkNav::settings);
  EXPECT_EQ(s.settingsTab(), "general");
  // Also after a failed poll.
  core.failures["mainGetConnectStatus"] = "down";
  s.navigate(static_cast<int>(VqkNav::assist));
  t->w->tabs()->add(settings);
  clock.advance(ShellModel::kPollMs);
  ASSERT_TRUE(process_until([&] { return t->w->tabs()->length() == 1; }));
  EXPECT_EQ(s.nav(), VqkNav::settings);
}

TEST_F(ShellTest, NavigationTheSettingsTabAndTheToasts) {
  ShellModel& s = open();
  EXPECT_EQ(s.nav(), VqkNav::device);
  EXPECT_EQ(s.assist(), nullptr);
  int pages = 0;
  QObject::connect(&s, &ShellModel::pageChanged, [&] { ++pages; });
  s.navigate(2);
  ASSERT_NE(s.assist(), nullptr);
  s.assist()->setText("typed");
  s.navigate(0);
  // Leaving drops the page's state, and the typed text goes with it.
  EXPECT_EQ(s.assist(), nullptr);
  s.navigate(2);
  EXPECT_EQ(s.assist()->text(), "") << "a new opening starts afresh";
  s.navigate(6);
  s.navigate(-1);
  EXPECT_EQ(s.nav(), VqkNav::assist);
  // Pages 2, 0 and 2 again make three signals; 6 and -1 lie outside the range and add none.
  EXPECT_EQ(pages, 3);
  bool dot = false;
  s.updateDotVisible = [&] { return dot; };
  s.openSettingsFromTopbar();
  EXPECT_EQ(s.nav(), VqkNav::settings);
  EXPECT_EQ(s.settingsTab(), "general");
  dot = true;
  s.openSettingsFromTopbar();
  EXPECT_EQ(s.settingsTab(), "about");
  // Three from before, one for opening the settings and one for the change from general to about.
  // The next call asks for the tab already shown, so the count stays.
  EXPECT_EQ(pages, 5) << "a new tab value builds a new page";
  s.openSettingsFromTopbar();
  EXPECT_EQ(pages, 5);
  EXPECT_TRUE(s.toolsExpanded());
  // Section 2 is the tools; the flags are separate, so the devices stay open.
  s.toggleSection(2);
  EXPECT_FALSE(s.toolsExpanded());
  EXPECT_TRUE(s.devicesExpanded());
  auto toast = [&] {
    const auto shown = t->w->toasts().entries();
    return shown.isEmpty() ? QString() : shown.last()->property("text").toString();
  };
  s.disconnectAll();
  EXPECT_EQ(toast(), "Use the control window to disconnect");
  s.showControlWindow();
  EXPECT_EQ(toast(), "The control window is on the right side");
}

}  // namespace
}  // namespace ui_shell
