// A session page's touch input over the stand-in core's loopback peer, offscreen: taps
// and drags of a touch screen on the page's picture reach the peer's call log as the
// cursor's moves and the left button, a two-finger drag as the end of a pinch.
#include <gtest/gtest.h>

#include <QPointingDevice>
#include <QQuickWindow>
#include <QTest>

#include "core_standin/standin.hpp"
#include "ui_remote/remote_page.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

// Qt keeps every device it was told of for the process: made once.
QPointingDevice* page_touch_screen() {
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

// The peer's mouse and pointer messages from the touch region, in order. Qt also moves
// its own pointer to where a touch was and may report that to the pointer region as the
// mouse's hover; those position moves with their "buttons" are left out.
std::vector<std::string> touch_input_of(const core_standin::StandinCore& core) {
  std::vector<std::string> out;
  for (const auto& e : core.calls().entries()) {
    if (e.op != "session_send_mouse" && e.op != "session_send_pointer") continue;
    const auto at = e.args.find("msg=");
    if (at == std::string::npos) continue;
    // The log quotes the text as it stands.
    std::string msg = e.args.substr(at + 4);
    if (msg.size() >= 2 && msg.front() == '"' && msg.back() == '"') msg = msg.substr(1, msg.size() - 2);
    // Qt may hover the pointer region again at the window's last pointer position (the
    // touch's) once the scene changed; that hover move is the pointer's, not the touch's.
    if (msg.find(R"("buttons":"","type":"")") != std::string::npos) continue;
    out.push_back(msg);
  }
  return out;
}

TEST(SessionPageTouch, TapsAndDragsOfATouchScreenReachTheLoopbackPeer) {
  struct Case {
    const char* name;
    std::function<void(QQuickWindow&)> touch;
    std::vector<std::string> first;  // the first messages, in order
    std::string last;
  };
  auto* screen = page_touch_screen();
  const Case cases[] = {
      {"a tap: the cursor to the finger, a left click",
       [screen](QQuickWindow& w) {
         QTest::touchEvent(&w, screen).press(0, {100, 80}, &w);
         QTest::touchEvent(&w, screen).release(0, {100, 80}, &w);
       },
       {R"({"x":"100","y":"80"})", R"({"buttons":"left","type":"down"})", R"({"buttons":"left","type":"up"})"},
       R"({"buttons":"left","type":"up"})"},
      {"a one-finger drag: the cursor to the finger, the left button held until the lift",
       [screen](QQuickWindow& w) {
         QTest::touchEvent(&w, screen).press(0, {100, 80}, &w);
         QTest::touchEvent(&w, screen).move(0, {140, 80}, &w);
         QTest::touchEvent(&w, screen).release(0, {140, 80}, &w);
       },
       {R"({"x":"100","y":"80"})", R"({"buttons":"left","type":"down"})", R"({"x":"140","y":"80"})"},
       R"({"buttons":"left","type":"up"})"},
      {"a two-finger drag: no click, the pinch's end",
       [screen](QQuickWindow& w) {
         QTest::touchEvent(&w, screen).press(0, {100, 80}, &w).press(1, {160, 80}, &w);
         QTest::touchEvent(&w, screen).move(0, {100, 130}, &w).move(1, {160, 130}, &w);
         QTest::touchEvent(&w, screen).release(0, {100, 130}, &w).release(1, {160, 130}, &w);
       },
       {}, R"({"buttons":"left","type":"up"})"},
  };
  for (const Case& c : cases) {
    quillon_testing::TempDir home;
    quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
    ui_core::testing::gui_app();
    auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "one", "displays": [
        {"width": 640, "height": 360}]}]})");
    ASSERT_TRUE(scenario);
    core_standin::StandinCore core(std::move(*scenario));
    core.install();
    // The gestures' windows on a clock of the test's own: nothing waits for them.
    ui_core::FakeTimerFactory clock;
    ui_core::testing::TestWindow t("remote", 4, &clock);
    QQuickWindow window;
    window.resize(640, 360);
    QQuickItem area(window.contentItem());
    area.setSize(QSizeF(640, 360));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    {
      RemotePage page(*t.w, QJsonObject{{"id", "one"}}, PageOptions(&area));
      ASSERT_NE(page.touchRegion(), nullptr);
      // Until the first picture the waiting box holds the page's input back.
      ASSERT_TRUE(process_until([&] {
        const ui_models::FfiModel& m = *page.ffi().ffiModel();
        return m.curDisplaysRect.has_value() && !m.waitForFirstImage && !page.blockableOverlayState().middleBlocked();
      }));
      // The canvas as the page's layout is to leave it: the picture at its full size.
      ui_models::CanvasModel& canvas = *page.ffi().canvasModel();
      canvas.setWindow(QSizeF(640, 360), 1, true);
      canvas.x = canvas.y = 0;
      canvas.scale = 1;
      emit canvas.changed();  // the page lays the canvas out again, at the window's corner
      c.touch(window);
      // Every tap, double-tap and two-finger window long closed: all is said.
      clock.advance(3000);
      ASSERT_TRUE(process_until([&] {
        const auto sent = touch_input_of(core);
        return !sent.empty() && sent.back() == c.last;
      })) << c.name << ": " << ::testing::PrintToString(touch_input_of(core));
      const auto sent = touch_input_of(core);
      ASSERT_GE(sent.size(), c.first.size()) << c.name;
      EXPECT_EQ(std::vector(sent.begin(), sent.begin() + c.first.size()), c.first) << c.name;
      // One press at most, and only where the case has one.
      const auto downs = std::count(sent.begin(), sent.end(), R"({"buttons":"left","type":"down"})");
      EXPECT_EQ(downs, c.first.empty() ? 0 : 1) << c.name;
      if (c.first.empty()) {
        ASSERT_GE(sent.size(), 2u) << c.name;
        EXPECT_EQ(sent[sent.size() - 2], R"({"k":"touch","v":{"t":"scale","v":0}})") << c.name;
      }
      auto closed = page.close();
      ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
    }
  }
}

}  // namespace
}  // namespace ui_remote
