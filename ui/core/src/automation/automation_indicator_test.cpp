// The AI-control banner of a window over the recording core on a fake clock: what each
// answer shows, presses that wait behind a poll, and one poll a second in every window.
#include "ui_core/automation_indicator.hpp"

#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;
using ui_abi::Value;

struct IndicatorTest : ::testing::Test {
  testing::RecordingCore core;
  FakeTimerFactory clock;
  std::unique_ptr<testing::TestWindow> t;
  std::unique_ptr<AutomationIndicator> ind;

  IndicatorTest() {
    answer("{}");
    t = std::make_unique<testing::TestWindow>("main", 0, &clock);
    ind = std::make_unique<AutomationIndicator>(*t->w);
  }
  ~IndicatorTest() override {
    ind.reset();
    t.reset();
  }
  void answer(const std::string& a) { core.answers["mainAutomationControl"] = Value{a}; }
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("mainAutomationControl")) out.push_back(c.text(0));
    return out;
  }
  void settle() { ASSERT_TRUE(process_until([&] { return !ind->busy(); })); }
  void tick() {
    clock.advance(AutomationIndicator::kPollMs);
    settle();
  }
};

constexpr const char* kRunning = R"({"desktop_control":{"active":true,"paused":false}})";

TEST_F(IndicatorTest, TheBannerFollowsTheAnswers) {
  struct Case {
    const char* name;
    const char* answer;  // after an answer with kRunning
    bool active, warn;
    const char* text;
    const char* toggle;
  };
  const Case cases[] = {
      {"running", kRunning, true, false, "AI is controlling this device", "Pause"},
      {"paused", R"({"desktop_control":{"active":true,"paused":true}})", true, true, "AI control paused", "Resume"},
      {"error only", R"({"error":"host agent gone"})", true, true, "AI control status unavailable", "Pause"},
      {"neither", R"({})", true, false, "AI is controlling this device", "Pause"},
      {"text true", R"({"desktop_control":{"active":"true","paused":false}})", false, false,
       "AI is controlling this device", "Pause"},
      {"inactive", R"({"desktop_control":{"active":false}})", false, false, "AI is controlling this device", "Pause"},
      {"control not an object", R"({"desktop_control":[true]})", true, true, "AI control status unavailable", "Pause"},
      {"not an object", R"([1])", true, true, "AI control status unavailable", "Pause"},
      {"not JSON", "garbage", true, true, "AI control status unavailable", "Pause"},
  };
  for (const Case& c : cases) {
    answer(kRunning);
    tick();
    answer(c.answer);
    tick();
    EXPECT_EQ(ind->active(), c.active) << c.name;
    EXPECT_EQ(ind->warn(), c.warn) << c.name;
    EXPECT_EQ(ind->text(), c.text) << c.name;
    EXPECT_EQ(ind->toggleLabel(), c.toggle) << c.name;
  }
  core.failures["mainAutomationControl"] = "bridge down";
  tick();
  EXPECT_TRUE(ind->warn());
  EXPECT_TRUE(ind->active());
}

TEST_F(IndicatorTest, NoPollAtStartThenOneASecond) {
  process_until([] { return false; }, std::chrono::seconds(0));
  EXPECT_TRUE(sent().empty());
  tick();
  tick();
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"action":"desktop_state"})", R"({"action":"desktop_state"})"}));
}

TEST_F(IndicatorTest, PressesDuringAPollWaitForItAndPollsMeanwhileAreDropped) {
  answer(kRunning);
  tick();
  clock.advance(AutomationIndicator::kPollMs);  // a poll in flight
  ASSERT_TRUE(ind->busy());
  ind->stop();
  ind->toggle();  // still running as far as the banner knows: Pause
  clock.advance(AutomationIndicator::kPollMs);  // dropped
  EXPECT_EQ(sent().size(), 2u);
  ASSERT_TRUE(process_until([&] { return sent().size() == 4 && !ind->busy(); }));
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"action":"desktop_state"})", R"({"action":"desktop_state"})",
                                              R"({"action":"desktop_stop"})", R"({"action":"desktop_pause"})"}));
  // Paused: the press resumes; the banner changes only with the answer.
  answer(R"({"desktop_control":{"active":true,"paused":true}})");
  tick();
  answer(kRunning);
  ind->toggle();
  EXPECT_TRUE(ind->paused());
  settle();
  EXPECT_EQ(sent().back(), R"({"action":"desktop_resume"})");
  EXPECT_FALSE(ind->paused());
}

// Each window's root holds its own banner, and each asks once a second.
void banner_run(const std::string& theme, bool zh) {
  testing::RecordingCore core;
  core.answers["mainGetLocalOption:theme"] = Value{theme};
  core.answers["mainGetLocalOption:lang"] = Value{std::string(zh ? "zh-CN" : "en")};
  const std::string look = theme + (zh ? "-zh" : "-en");
  const QString paused = zh ? QStringLiteral("AI 控制已暂停") : QStringLiteral("AI control paused");
  core.answers["mainAutomationControl"] = Value{std::string(kRunning)};
  FakeTimerFactory clock;
  constexpr const char* kWindow = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 480; height: 200; visible: true
  color: UiCore.theme.background
  Rectangle { anchors.fill: parent; anchors.margins: 20; color: UiCore.theme.card }
  AutomationBanner { objectName: "banner" }
}
)";
  testing::TestWindow main("main", 0, &clock), remote("remote", 7, &clock);
  ASSERT_TRUE(main.show(kWindow));
  ASSERT_TRUE(remote.show(kWindow));
  auto asked = [&](ui_abi::WindowId w) {
    int n = 0;
    for (const auto& c : core.calls_of("mainAutomationControl"))
      if (c.window == w && c.text(0) == R"({"action":"desktop_state"})") ++n;
    return n;
  };
  const auto main_id = main.w->bridge_window().id(), remote_id = remote.w->bridge_window().id();
  auto indicator = [](testing::TestWindow& w) {
    QQuickItem* banner = testing::shown_item(w.view.get(), "banner");
    return banner ? qvariant_cast<AutomationIndicator*>(banner->property("indicator")) : nullptr;
  };
  AutomationIndicator *a = indicator(main), *b = indicator(remote);
  ASSERT_TRUE(a && b && a != b);
  for (int s = 1; s <= 3; ++s) {
    clock.advance(AutomationIndicator::kPollMs);
    ASSERT_TRUE(process_until([&] { return asked(main_id) == s && asked(remote_id) == s && !a->busy() && !b->busy(); }))
        << "second " << s;
  }
  QQuickItem* panel = nullptr;
  ASSERT_TRUE(process_until([&] { return (panel = testing::shown_item(main.view.get(), "automationBanner")); }));
  // Top right, 8 from the top and 12 from the right.
  const QPointF at = panel->mapToScene(QPointF(0, 0));
  EXPECT_EQ(at.y(), 8);
  EXPECT_EQ(at.x() + panel->width(), main.view->width() - 12);
  testing::save_screenshot(main.view.get(), QString::fromStdString("automation/banner-running-" + look));
  core.answers["mainAutomationControl"] = Value{std::string(R"({"desktop_control":{"active":true,"paused":true}})")};
  clock.advance(AutomationIndicator::kPollMs);
  auto* text = [&] {
    QQuickItem* i = nullptr;
    process_until([&] {
      i = testing::shown_item(main.view.get(), "automationBannerText");
      return i && i->property("text").toString() == paused;
    });
    return i;
  }();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->property("text").toString(), paused);
  testing::save_screenshot(main.view.get(), QString::fromStdString("automation/banner-paused-" + look));
  // Stop from the banner is sent.
  testing::click_item(main.view.get(), testing::shown_item(main.view.get(), "automationBannerStop"));
  ASSERT_TRUE(process_until([&] {
    for (const auto& c : core.calls_of("mainAutomationControl"))
      if (c.window == main_id && c.text(0) == R"({"action":"desktop_stop"})") return true;
    return false;
  }));
}

TEST(AutomationBanner, EveryWindowAsksOnceASecond) {
  for (const char* theme : {"light", "dark"})
    for (bool zh : {false, true}) {
      SCOPED_TRACE(std::string(theme) + (zh ? " zh" : " en"));
      banner_run(theme, zh);
    }
}

}  // namespace
}  // namespace ui_core
