#include "relative_mouse.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPromise>

#include <stdexcept>
#include <vector>

#include "ui_core_testing.hpp"

namespace ui_models {
namespace {

// The session side, recording what the model sends and shows.
struct FakeSession : RelativeMouseHost {
  bool keyboard_ = true, camera = false, engaged = false, ctrl = false;
  QString version = QStringLiteral("1.4.5");
  std::optional<QString> platform = QStringLiteral("Windows");
  std::vector<QJsonObject> sent;
  std::vector<QString> toasts;
  std::vector<QPoint> cursor_moves;
  int cursor_failures = 0;  // the next so many cursor moves fail
  bool send_fails = false;
  std::optional<QPointF> region_origin = QPointF(1000, 500);

  bool keyboard() const override { return keyboard_; }
  bool isCamera() const override { return camera; }
  QString peerVersion() const override { return version; }
  std::optional<QString> peerPlatform() const override { return platform; }
  QJsonObject modify(QJsonObject msg) const override {
    if (ctrl) msg.insert("ctrl", "true");
    return msg;
  }
  bool pointerLockEngaged() const override { return engaged; }
  void setPointerLockEngaged(bool e) override { engaged = e; }
  QFuture<void> sessionSendMouse(const QString& msg) override {
    if (send_fails) throw std::runtime_error("session gone");
    sent.push_back(QJsonDocument::fromJson(msg.toUtf8()).object());
    return QtFuture::makeReadyFuture();
  }
  bool mainSetCursorPosition(int x, int y) override {
    cursor_moves.emplace_back(x, y);
    if (cursor_failures > 0) {
      --cursor_failures;
      return false;
    }
    return true;
  }
  void showToast(const QString& key, bool) override { toasts.push_back(key); }
  std::int64_t versionCmp(const QString& a, const QString& b) override {
    const auto va = a.split('.'), vb = b.split('.');
    for (int i = 0; i < 3; ++i) {
      const int d = va.value(i).toInt() - vb.value(i).toInt();
      if (d) return d;
    }
    return 0;
  }
  std::optional<QPointF> mapToGlobal(QPointF p) const override {
    if (!region_origin) return std::nullopt;
    return *region_origin + p;
  }
};

// A host whose answers to the enable come when the test gives them.
struct LateHostChannel : ui_core::HostChannel {
  std::vector<QString> calls;
  std::vector<QPromise<QVariant>> pending;
  QFuture<QVariant> invoke(const QString& method, const QVariantMap&) override {
    calls.push_back(method);
    if (method != QLatin1String("enableNativeRelativeMouseMode"))
      return QtFuture::makeReadyFuture(QVariant());
    pending.emplace_back();
    pending.back().start();
    return pending.back().future();
  }
  void answer(std::size_t i, QVariant v) {
    pending[i].addResult(v);
    pending[i].finish();
  }
};

struct Rig {
  explicit Rig(ui_core::HostChannel& channel) : native(channel) {}
  ui_core::FakeTimerFactory timers;
  NativeRelativeMouseOwner native;
  ui_core::ObservableBool enabled;
  FakeSession session;
  std::unique_ptr<RelativeMouseModel> model =
      std::make_unique<RelativeMouseModel>(QUuid::createUuid(), enabled, session, native, timers);
  int disabled_runs = 0;
  void ready() {
    model->onDisabled = [this] { ++disabled_runs; };
    model->updateImageWidgetSize(QSizeF(800, 600));
  }
  int count_sent(const char* key, const char* value) const {
    int n = 0;
    for (const auto& m : session.sent) n += m.value(key).toString() == QLatin1String(value);
    return n;
  }
};

// A model whose host says yes at once.
struct YesRig {
  YesRig() {
    host.answers["enableNativeRelativeMouseMode"] = true;
    rig.ready();
  }
  ui_core::RecordingHostChannel host;
  Rig rig{host};
};

TEST(RelativeMouse, AHostAnswerAfterTheModeWasTurnedOffOrDisposedNeverCapturesThePointer) {
  for (const bool by_dispose : {false, true}) {
    SCOPED_TRACE(by_dispose ? "dispose" : "turned off");
    LateHostChannel host;
    Rig rig(host);
    rig.ready();
    ASSERT_TRUE(rig.model->setRelativeMouseMode(true));
    if (by_dispose)
      rig.model->dispose();
    else
      rig.model->setRelativeMouseMode(false);
    host.answer(0, true);
    EXPECT_FALSE(rig.enabled.value());
    EXPECT_EQ(rig.native.nativeOwner(), nullptr);
    // The host gave the pointer back after its late yes.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), "disableNativeRelativeMouseMode");
    EXPECT_EQ(rig.count_sent("relative_mouse_mode", "1"), 0);
    EXPECT_EQ(rig.session.toasts, std::vector<QString>{});
    host.call_from_host("onMouseDelta", {{"dx", 4}, {"dy", 4}});
    EXPECT_EQ(rig.count_sent("type", "move_relative"), 0);
  }
}

TEST(RelativeMouse, OnlyTheHostsTrueTurnsTheModeOn) {
  struct Case {
    const char* name;
    QVariant answer;
    bool on;
  };
  const Case cases[] = {{"true", QVariant(true), true},
                        {"false", QVariant(false), false},
                        {"no answer", QVariant(), false},
                        {"text true", QVariant(QStringLiteral("true")), false},
                        {"one", QVariant(1), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui_core::RecordingHostChannel host;
    host.answers["enableNativeRelativeMouseMode"] = c.answer;
    Rig rig(host);
    rig.ready();
    EXPECT_TRUE(rig.model->setRelativeMouseMode(true));
    EXPECT_EQ(rig.enabled.value(), c.on);
    EXPECT_EQ(rig.native.nativeOwner() == rig.model.get(), c.on);
    EXPECT_EQ(rig.count_sent("relative_mouse_mode", "1"), c.on ? 1 : 0);
    EXPECT_EQ(rig.session.toasts.size(), c.on ? 1u : 0u);
  }
}

TEST(RelativeMouse, HostDeltasThatAreNotIntegersInRangeAreDropped) {
  struct Case {
    const char* name;
    QVariantMap args;
    const char* x;  // null: nothing sent
    const char* y;
  };
  const Case cases[] = {
      {"small", {{"dx", 3}, {"dy", -2}}, "3", "-2"},
      {"limits", {{"dx", -10000}, {"dy", qlonglong(10000)}}, "-10000", "10000"},
      {"beyond", {{"dx", 10001}, {"dy", 0}}, nullptr, nullptr},
      {"far beyond", {{"dx", 0}, {"dy", qlonglong(-1) << 40}}, nullptr, nullptr},
      {"fraction", {{"dx", 1.5}, {"dy", 0}}, nullptr, nullptr},
      {"whole double", {{"dx", 2.0}, {"dy", 0}}, nullptr, nullptr},
      {"text", {{"dx", QStringLiteral("3")}, {"dy", 1}}, nullptr, nullptr},
      {"missing", {{"dx", 3}}, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YesRig yes;
    auto& host = yes.host;
    auto& rig = yes.rig;
    rig.session.ctrl = true;
    ASSERT_TRUE(rig.model->setRelativeMouseMode(true));
    rig.session.sent.clear();
    host.call_from_host("onMouseDelta", c.args);
    if (!c.x) {
      EXPECT_TRUE(rig.session.sent.empty());
      continue;
    }
    ASSERT_EQ(rig.session.sent.size(), 1u);
    EXPECT_EQ(rig.session.sent[0],
              (QJsonObject{{"type", "move_relative"}, {"x", c.x}, {"y", c.y}, {"ctrl", "true"}}));
  }
}

TEST(RelativeMouse, TheFirstPressMovesTheCursorToTheImagesCentreOnScreen) {
  YesRig yes;
  auto& rig = yes.rig;
  auto& host = yes.host;
  ASSERT_TRUE(rig.model->setRelativeMouseMode(true));
  rig.session.sent.clear();
  rig.model->sendRelativeMouseButton(QJsonObject{{"type", "mousedown"}, {"buttons", 2}});
  EXPECT_EQ(rig.session.cursor_moves, std::vector<QPoint>{QPoint(1400, 800)});
  // The host was asked to hold the pointer at that same point.
  EXPECT_EQ(host.calls.at(0).args, (QVariantMap{{"x", 1400}, {"y", 800}}));
  EXPECT_TRUE(rig.session.engaged);
  ASSERT_EQ(rig.session.sent.size(), 1u);
  EXPECT_EQ(rig.session.sent[0], (QJsonObject{{"type", "down"}, {"buttons", "right"}}));
  // Masks without one button's name and other types send nothing.
  for (const QJsonObject& odd : {QJsonObject{{"type", "mousedown"}, {"buttons", 3}},
                                 QJsonObject{{"type", "mousemove"}, {"buttons", 1}},
                                 QJsonObject{{"type", "mouseup"}, {"buttons", "1"}}})
    rig.model->sendRelativeMouseButton(odd);
  EXPECT_EQ(rig.session.sent.size(), 1u);
}

TEST(RelativeMouse, ThreeFailedRecentringsTurnTheModeOffWithAToast) {
  struct Case {
    int failures;
    bool stays_on;
  };
  for (const auto& c : {Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.failures);
    YesRig yes;
    auto& host = yes.host;
    auto& rig = yes.rig;
    ASSERT_TRUE(rig.model->setRelativeMouseMode(true));
    rig.session.cursor_failures = c.failures;
    rig.model->sendRelativeMouseButton(QJsonObject{{"type", "mousedown"}, {"buttons", 1}});
    EXPECT_EQ(rig.session.cursor_moves.size(), 1u);
    rig.timers.advance(99);
    EXPECT_EQ(rig.session.cursor_moves.size(), 1u) << "the retry waits 100 ms";
    rig.timers.advance(1000);
    EXPECT_EQ(rig.session.cursor_moves.size(), std::size_t(std::min(c.failures + 1, 3)));
    EXPECT_EQ(rig.enabled.value(), c.stays_on);
    EXPECT_EQ(rig.session.toasts.back() == "rel-mouse-lock-failed-tip", !c.stays_on);
    EXPECT_EQ(rig.disabled_runs, c.stays_on ? 0 : 1);
    EXPECT_EQ(host.calls.back().method == "disableNativeRelativeMouseMode", !c.stays_on);
    EXPECT_FALSE(rig.model->recentering);
  }
}

TEST(RelativeMouse, ASecondSessionOfTheWindowStaysOffWhileTheFirstHoldsTheMode) {
  YesRig yes;
  auto& host = yes.host;
  auto& rig = yes.rig;
  ui_core::ObservableBool second_enabled;
  FakeSession second_session;
  RelativeMouseModel second(QUuid::createUuid(), second_enabled, second_session, rig.native,
                            rig.timers);
  second.updateImageWidgetSize(QSizeF(10, 10));
  ASSERT_TRUE(rig.model->setRelativeMouseMode(true));
  EXPECT_TRUE(second.setRelativeMouseMode(true));
  EXPECT_FALSE(second_enabled.value());
  EXPECT_EQ(rig.native.nativeOwner(), rig.model.get());
  // Turning the second off leaves the first's native mode alone.
  const auto calls = host.calls.size();
  second.setRelativeMouseMode(false);
  EXPECT_EQ(host.calls.size(), calls);
  EXPECT_EQ(rig.native.nativeOwner(), rig.model.get());
}

TEST(RelativeMouse, RefusedRequestsLeaveTheModeOff) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setup;
    const char* toast;  // null: silent
  };
  const Case cases[] = {
      {"no image yet", [](Rig& r) { r.model->imageWidgetSize.reset(); }, "rel-mouse-not-ready-tip"},
      {"Linux peer", [](Rig& r) { r.session.platform = "Linux"; },
       "rel-mouse-not-supported-peer-tip"},
      {"no version", [](Rig& r) { r.session.version = ""; }, "rel-mouse-not-supported-peer-tip"},
      {"older peer", [](Rig& r) { r.session.version = "1.4.4"; },
       "rel-mouse-not-supported-peer-tip"},
      {"no keyboard", [](Rig& r) { r.session.keyboard_ = false; }, nullptr},
      {"camera", [](Rig& r) { r.session.camera = true; }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YesRig yes;
    auto& host = yes.host;
    auto& rig = yes.rig;
    c.setup(rig);
    EXPECT_FALSE(rig.model->setRelativeMouseMode(true));
    EXPECT_FALSE(rig.enabled.value());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(rig.session.toasts, c.toast ? std::vector<QString>{c.toast} : std::vector<QString>{});
  }
}

TEST(RelativeMouse, CommandGTurnsTheModeOffAndNoMotionFollows) {
  YesRig yes;
  auto& host = yes.host;
  auto& rig = yes.rig;
  ASSERT_TRUE(rig.model->setRelativeMouseMode(true));
  EXPECT_FALSE(rig.model->handleKeyEvent(Qt::Key_G, true, false, false, false, true));
  EXPECT_FALSE(rig.model->handleKeyEvent(Qt::Key_G, false, false, false, true, false));
  EXPECT_TRUE(rig.model->handleRelativeMouseMove(QPointF(1, 1)));
  EXPECT_TRUE(rig.model->handleKeyEvent(Qt::Key_G, true, false, false, true, false));
  EXPECT_FALSE(rig.enabled.value());
  EXPECT_FALSE(rig.model->handleRelativeMouseMove(QPointF(1, 1)));
  EXPECT_EQ(rig.session.sent.back(), (QJsonObject{{"relative_mouse_mode", "0"}}));
  const auto sent = rig.session.sent.size();
  host.call_from_host("onMouseDelta", {{"dx", 1}, {"dy", 1}});
  EXPECT_EQ(rig.session.sent.size(), sent);
  EXPECT_EQ(rig.disabled_runs, 1);
  // The G release finds the mode off and goes to the peer as usual.
  EXPECT_FALSE(rig.model->handleKeyEvent(Qt::Key_G, false, false, false, true, false));
}

TEST(RelativeMouse, AMotionThatCannotBeSentTurnsTheModeOff) {
  YesRig yes;
  auto& host = yes.host;
  auto& rig = yes.rig;
  ASSERT_TRUE(rig.model->setRelativeMouseMode(true));
  rig.session.send_fails = true;
  host.call_from_host("onMouseDelta", {{"dx", 1}, {"dy", 1}});
  EXPECT_FALSE(rig.enabled.value());
  EXPECT_EQ(rig.native.nativeOwner(), nullptr);
  EXPECT_EQ(host.calls.back().method, "disableNativeRelativeMouseMode");
  EXPECT_EQ(rig.disabled_runs, 1);
}

}  // namespace
}  // namespace ui_models
