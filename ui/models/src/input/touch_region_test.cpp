#include "ui_models/touch_region.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ui_core_testing.hpp"

namespace ui_models {
namespace {

using Log = std::vector<std::string>;

std::string pt(QPointF p) { return std::to_string(int(p.x())) + "," + std::to_string(int(p.y())); }

// The session side of touch input, logging what would reach the peer.
struct RecordingTouchSession : TouchInputSink, TouchCursor {
  Log log;
  QRectF picture{0, 0, 400, 300};
  bool relative = false, keyboard_ = true, camera = false;
  QString platform = QStringLiteral("Windows");
  std::optional<QString> version = QStringLiteral("1.4.5");

  void sendMouse(const QString& type, const QString& button) override {
    log.push_back((type + " " + button).toStdString());
  }
  void sessionSendMouse(const QJsonObject& msg) override {
    log.push_back(QJsonDocument(msg).toJson(QJsonDocument::Compact).toStdString());
  }
  void sessionSendPointer(const QString& text) override {
    const auto v = QJsonDocument::fromJson(text.toUtf8()).object().value("v").toObject();
    log.push_back("scale " + std::to_string(v.value("v").toInteger()));
  }
  QJsonObject modify(QJsonObject msg) const override { return msg; }
  void newKeyboardMode(const QString& character, int usage, bool down) override {
    log.push_back(character.toStdString() + " " + std::to_string(usage) + (down ? " down" : " up"));
  }
  bool keyboard() const override { return keyboard_; }
  bool isCamera() const override { return camera; }
  bool relativeMouseMode() const override { return relative; }
  bool isRelativeMouseModeSupported() const override { return true; }
  QString peerId() const override { return QStringLiteral("123"); }
  QString peerPlatform() const override { return platform; }
  std::optional<QString> peerVersion() const override { return version; }
  std::int64_t versionCmp(const QString& a, const QString& b) override {
    const auto va = a.split('.'), vb = b.split('.');
    for (int i = 0; i < 3; ++i)
      if (const int d = va.value(i).toInt() - vb.value(i).toInt()) return d;
    return 0;
  }

  bool move(QPointF local) override {
    if (!isInRemoteRect(local)) return false;
    log.push_back("move " + pt(local));
    return true;
  }
  bool shouldBlock(QPointF) const override { return false; }
  bool isInRemoteRect(QPointF local) const override { return picture.contains(local); }
  void updatePan(QPointF delta, QPointF) override { log.push_back("pan " + pt(delta)); }
  void trySetRemoteWindowCoords() override {}
  void clearRemoteWindowCoords() override {}
};

// Qt keeps every device registered for the process: one of each type, made once.
QPointingDevice* touch_device(QInputDevice::DeviceType type) {
  // Never destroyed: the devices stay reachable to the end, as Qt's own list of them.
  static auto* devices = new std::map<QInputDevice::DeviceType, QPointingDevice*>;
  auto& d = (*devices)[type];
  if (!d) d = QTest::createTouchDevice(type);
  return d;
}

struct RegionRig {
  QGuiApplication& app = ui_core::testing::gui_app();
  ui_core::FakeTimerFactory timers;
  RecordingTouchSession session;
  TouchModeInput input{session, timers};
  QQuickWindow window;
  TouchGestureRegion* region = new TouchGestureRegion(window.contentItem());
  QPointingDevice* device;

  explicit RegionRig(QInputDevice::DeviceType type = QInputDevice::DeviceType::TouchScreen)
      : device(touch_device(type)) {
    window.resize(500, 400);
    region->setSize(QSizeF(500, 400));
    region->setup(input, session, session, timers, false);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void tap(QPoint at) {
    QTest::touchEvent(&window, device).press(0, at, &window);
    QTest::touchEvent(&window, device).release(0, at, &window);
  }
};

TEST(TouchGestureRegion, GesturesOfATouchScreenBecomeMouseInputAtTheFinger) {
  struct Case {
    const char* name;
    std::function<void(RegionRig&)> act;
    Log expected;
  };
  const Case cases[] = {
      {"tap inside",
       [](RegionRig& r) {
         r.tap({100, 120});
         r.timers.advance(1000);
       },
       {"move 100,120", "down left", "up left"}},
      {"tap outside the picture",
       [](RegionRig& r) {
         r.tap({450, 350});
         r.timers.advance(1000);
       },
       {}},
      {"long press",
       [](RegionRig& r) {
         QTest::touchEvent(&r.window, r.device).press(0, {50, 60}, &r.window);
         r.timers.advance(600);
         r.session.log.push_back("|");
         QTest::touchEvent(&r.window, r.device).release(0, {50, 60}, &r.window);
         r.timers.advance(1000);
       },
       {"move 50,60", "down right", "up right", "|", "up left"}},
      {"eleven fingers, then a tap",
       [](RegionRig& r) {
         auto down = QTest::touchEvent(&r.window, r.device);
         for (int i = 0; i < 11; ++i) down.press(i, {20 + 30 * i, 200}, &r.window);
         down.commit();
         auto up = QTest::touchEvent(&r.window, r.device);
         for (int i = 0; i < 11; ++i) up.release(i, {20 + 30 * i, 200}, &r.window);
         up.commit();
         r.timers.advance(3000);
         r.session.log.clear();
         r.tap({10, 10});
         r.timers.advance(1000);
       },
       {"move 10,10", "down left", "up left"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegionRig rig;
    c.act(rig);
    EXPECT_EQ(rig.session.log, c.expected);
  }
}

TEST(TouchGestureRegion, AOneFingerDragHoldsTheLeftButtonOrSendsRelativeMoves) {
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    RegionRig rig;
    rig.session.relative = relative;
    QTest::touchEvent(&rig.window, rig.device).press(0, {100, 100}, &rig.window);
    QTest::touchEvent(&rig.window, rig.device).move(0, {160, 100}, &rig.window);
    QTest::touchEvent(&rig.window, rig.device).move(0, {170, 103}, &rig.window);
    QTest::touchEvent(&rig.window, rig.device).release(0, {170, 103}, &rig.window);
    rig.timers.advance(1000);
    const Log& log = rig.session.log;
    ASSERT_FALSE(log.empty());
    const auto count = [&](const std::string& line) {
      return std::count(log.begin(), log.end(), line);
    };
    EXPECT_EQ(count("down left"), relative ? 0 : 1) << ::testing::PrintToString(log);
    EXPECT_EQ(count("up left"), relative ? 0 : 1) << ::testing::PrintToString(log);
    const auto moved = std::count_if(log.begin(), log.end(), [](const std::string& l) {
      return l.find(R"("type":"move_relative")") != std::string::npos;
    });
    const auto panned = std::count_if(log.begin(), log.end(),
                                      [](const std::string& l) { return l.rfind("pan ", 0) == 0; });
    EXPECT_EQ(moved > 0, relative) << ::testing::PrintToString(log);
    EXPECT_EQ(panned > 0, !relative) << ::testing::PrintToString(log);
  }
}

TEST(TouchGestureRegion, ATouchpadsTouchesSendNothing) {
  RegionRig rig(QInputDevice::DeviceType::TouchPad);
  rig.tap({100, 120});
  rig.timers.advance(1000);
  EXPECT_EQ(rig.session.log, Log{});
}

TEST(TouchGestureRegion, APinchSendsWholeScaleStepsClampedAndEndsWithALeftUp) {
  RegionRig rig;
  QTest::touchEvent(&rig.window, rig.device)
      .press(0, {100, 150}, &rig.window)
      .press(1, {102, 150}, &rig.window);
  // Two pixels apart, then a whole screen: a step far beyond an int.
  QTest::touchEvent(&rig.window, rig.device)
      .move(0, {98, 150}, &rig.window)
      .move(1, {160, 150}, &rig.window);
  rig.timers.advance(10);
  QTest::touchEvent(&rig.window, rig.device)
      .move(0, {97, 150}, &rig.window)
      .move(1, {2'000'000'000, 150}, &rig.window);
  rig.timers.advance(10);
  QTest::touchEvent(&rig.window, rig.device)
      .release(0, {100, 150}, &rig.window)
      .release(1, {2'000'000'000, 150}, &rig.window);
  rig.timers.advance(1000);
  // Quick moves may reach the item merged or one by one (a slow machine), so
  // what is fixed is the order: whole positive steps, the huge one clamped to
  // an int, then the end of the pinch and a left up.
  const Log& log = rig.session.log;
  const auto up = std::find(log.begin(), log.end(), "up left");
  ASSERT_NE(up, log.end()) << ::testing::PrintToString(log);
  ASSERT_GE(up - log.begin(), 2) << ::testing::PrintToString(log);
  EXPECT_EQ(Log(up - 2, up),
            (Log{"scale " + std::to_string(std::numeric_limits<int>::max()), "scale 0"}))
      << ::testing::PrintToString(log);
  for (auto it = log.begin(); it != up - 2; ++it) {
    ASSERT_EQ(it->rfind("scale ", 0), 0u) << *it;
    EXPECT_GT(std::stoll(it->substr(6)), 0) << *it;
  }
}

TEST(TouchModeInput, RelativeTouchMovesSendWholePixelsAndKeepTheRest) {
  ui_core::FakeTimerFactory timers;
  RecordingTouchSession s;
  TouchModeInput in(s, timers);
  s.relative = true;
  in.sendMobileRelativeMouseMove(0.4, 0);
  EXPECT_EQ(s.log, Log{});
  in.sendMobileRelativeMouseMove(0.7, -0.2);
  in.sendMobileRelativeMouseMove(std::numeric_limits<double>::quiet_NaN(), 0);
  in.sendMobileRelativeMouseMove(1e300, 0);
  EXPECT_EQ(s.log, (Log{R"({"type":"move_relative","x":"1","y":"0"})",
                        R"({"type":"move_relative","x":"2147483647","y":"0"})"}));
  s.log.clear();
  s.keyboard_ = false;
  in.sendMobileRelativeMouseMove(5, 5);
  EXPECT_EQ(s.log, Log{});
}

TEST(TouchModeInput, MobileKeys) {
  struct Case {
    const char* name;
    std::optional<QString> version;
    std::function<void(TouchModeInput&)> act;
    Log expected;
  };
  const Case cases[] = {
      {"back, old peer",
       QStringLiteral("1.3.7"),
       [](TouchModeInput& i) { i.onMobileBack(); },
       {"down right", "up right"}},
      {"back, 1.3.8",
       QStringLiteral("1.3.8"),
       [](TouchModeInput& i) { i.onMobileBack(); },
       {"down back", "up back"}},
      {"back, no version",
       std::nullopt,
       [](TouchModeInput& i) { i.onMobileBack(); },
       {"down back", "up back"}},
      {"power",
       QStringLiteral("1.4.5"),
       [](TouchModeInput& i) { i.onMobilePower(); },
       {"ui_key 102 down", "|", "ui_key 102 up"}},
      {"apps",
       QStringLiteral("1.4.5"),
       [](TouchModeInput& i) { i.onMobileApps(); },
       {"down wheel", "|", "up wheel"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_core::FakeTimerFactory timers;
    RecordingTouchSession s;
    s.version = c.version;
    TouchModeInput in(s, timers);
    c.act(in);
    timers.advance(99);
    s.log.push_back("|");
    timers.advance(500);
    if (s.log.back() == "|") s.log.pop_back();
    EXPECT_EQ(s.log, c.expected);
  }
}

}  // namespace
}  // namespace ui_models
