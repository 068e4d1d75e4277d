// The input model as the session side of relative mouse mode and of the touch region,
// against the recording core and the window's recording host channel on a fake clock.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <string>
#include <vector>

#include "recording_core.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

KeyEvent session_key(KeyEvent::Kind kind, std::uint32_t usage, int qt) {
  return KeyEvent{kind, kKeyboardPage | usage, qt, QString(), 1};
}

PointerInput session_mouse_at(double x, double y, int buttons = 0) {
  PointerInput e;
  e.position = e.localPosition = QPointF(x, y);
  e.buttons = buttons;
  return e;
}

// A session of peer "123" on a Windows 1.4.5 peer whose host says yes to relative mode,
// its pointer region of 800 × 600 at the screen's (100, 200), its displays 1920 × 1080 on
// a canvas of 2000 × 1200 at scale 1.
struct SessionRig {
  QGuiApplication& app = ui_core::testing::gui_app();
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<FFI> ffi;
  QQuickWindow window;
  QQuickItem* region = new QQuickItem(window.contentItem());

  SessionRig() {
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    ffi = std::make_shared<FFI>(*t->w);
    ffi->id = QStringLiteral("123");
    PeerInfo& pi = ffi->ffiModel()->pi;
    pi.platform = QStringLiteral("Windows");
    pi.version = QStringLiteral("1.4.5");
    ffi->ffiModel()->curDisplaysRect = QRectF(0, 0, 1920, 1080);
    ffi->canvasModel()->setWindow(QSizeF(2000, 1200), 1, true);
    host().answers["enableNativeRelativeMouseMode"] = true;
    core.answers["mainSetCursorPosition"] = ui_abi::Value{true};
    for (const auto& [v, n] : {std::pair{"1.3.7", 1003007}, {"1.3.8", 1003008}, {"1.4.5", 1004005}})
      core.answers[std::string("versionToNumber:") + v] = ui_abi::Value{std::int64_t(n)};
    window.setPosition(100, 200);
    region->setSize(QSizeF(800, 600));
    model().setPointerRegionItem(region);
    model().updateImageWidgetSize(region->size());
  }
  ~SessionRig() {
    ffi.reset();
    t.reset();
  }
  InputModel& model() { return *ffi->inputModel(); }
  ui_core::RecordingHostChannel& host() { return t->services.host; }
  void refuseKeyboard() { ffi->ffiModel()->permissions["keyboard"] = false; }
  void delta(int dx, int dy) { host().call_from_host("onMouseDelta", {{"dx", dx}, {"dy", dy}}); }
  void key(KeyEvent::Kind kind, std::uint32_t usage, int qt) { model().handleKeyEvent(session_key(kind, usage, qt)); }

  // What went out: "m <mouse JSON>", "p <pointer JSON>", "k <character|usage|down>",
  // "c <x,y>" (the system cursor), "h <host method>", in the order of the calls.
  std::vector<std::string> out() const {
    std::vector<std::string> log;
    for (const auto& s : core.seen) {
      if (s.op == "sessionSendMouse") log.push_back("m " + s.text(1));
      else if (s.op == "sessionSendPointer") log.push_back("p " + s.text(1));
      else if (s.op == "sessionHandleUiKeyEvent")
        log.push_back("k " + s.text(1) + "|" + std::to_string(std::get<std::int64_t>(s.args[2])) + "|" +
                      (std::get<bool>(s.args[4]) ? "down" : "up"));
      else if (s.op == "mainSetCursorPosition")
        log.push_back("c " + std::to_string(std::get<std::int64_t>(s.args[0])) + "," +
                      std::to_string(std::get<std::int64_t>(s.args[1])));
    }
    for (const auto& c : t->services.host.calls) log.push_back("h " + c.method.toStdString());
    return log;
  }
  std::optional<bool> peerState() const {
    const auto& map = t->w->state().relativeMouseModeState();
    if (!map.contains("123")) return std::nullopt;
    return map.value("123");
  }
};

TEST(SessionRelativeMouse, TheInputModelCarriesTheModeToTheSessionAndTheHost) {
  struct Case {
    const char* name;
    std::function<void(SessionRig&)> act;
    std::vector<std::string> out;
    std::optional<bool> peerState;  // the window's relative-mouse entry of the peer
  };
  const auto on = [](SessionRig& r) { EXPECT_TRUE(r.model().setRelativeMouseMode(true)); };
  const Case cases[] = {
      {"on: deltas with Control held, a secondary press at the centre, Command+G off",
       [&](SessionRig& r) {
         on(r);
         EXPECT_TRUE(r.model().relativeMouseMode());
         r.key(KeyEvent::Kind::Press, 0xE0, Qt::Key_Control);
         r.delta(3, -2);
         r.model().onPointHoverImage(session_mouse_at(10, 10));  // no absolute move
         r.model().onPointDownImage(session_mouse_at(10, 10, 2));
         r.key(KeyEvent::Kind::Release, 0xE0, Qt::Key_Control);
         r.key(KeyEvent::Kind::Press, 0xE3, Qt::Key_Meta);
         r.key(KeyEvent::Kind::Press, 0x0A, Qt::Key_G);
         r.delta(1, 1);
       },
       {R"(m {"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})",
        "k |224|down", R"(m {"ctrl":"true","type":"move_relative","x":"3","y":"-2"})", "c 500,500",
        R"(m {"buttons":"right","ctrl":"true","type":"down"})", "k |224|up", "k |227|down",
        R"(m {"command":"true","relative_mouse_mode":"0"})", "h enableNativeRelativeMouseMode",
        "h disableNativeRelativeMouseMode"},
       false},
      {"the host refuses: the mode stays off",
       [&](SessionRig& r) {
         r.host().answers["enableNativeRelativeMouseMode"] = false;
         on(r);
         EXPECT_FALSE(r.model().relativeMouseMode());
         r.delta(3, -2);
       },
       {"h enableNativeRelativeMouseMode"}, std::nullopt},
      {"a Linux peer is not supported",
       [](SessionRig& r) {
         r.ffi->ffiModel()->pi.platform = QStringLiteral("Linux");
         EXPECT_FALSE(r.model().isRelativeMouseModeSupported());
         EXPECT_FALSE(r.model().setRelativeMouseMode(true));
       },
       {}, std::nullopt},
      {"without the keyboard permission: not taken",
       [](SessionRig& r) {
         r.refuseKeyboard();
         EXPECT_FALSE(r.model().setRelativeMouseMode(true));
         r.delta(3, -2);
       },
       {}, std::nullopt},
      {"the permission withdrawn while on: no motion or button leaves",
       [&](SessionRig& r) {
         on(r);
         r.refuseKeyboard();
         r.delta(3, -2);
         r.model().onPointDownImage(session_mouse_at(10, 10, 1));
       },
       {R"(m {"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})", "c 500,500",
        "h enableNativeRelativeMouseMode"},
       true},
      {"a reconnect turns the mode off, and it can be turned on again",
       [&](SessionRig& r) {
         on(r);
         ui_core::OverlayDialogManager& dialogs = r.ffi->dialogs();
         r.ffi->ffiModel()->reconnect(dialogs, false);
         EXPECT_FALSE(r.model().relativeMouseMode());
         r.core.seen.clear();
         r.t->services.host.calls.clear();
         on(r);
         EXPECT_TRUE(r.model().relativeMouseMode());
       },
       {R"(m {"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})",
        "h enableNativeRelativeMouseMode"},
       true},
      {"disposed: the disable marker once, the entry gone, no second start",
       [&](SessionRig& r) {
         int disabled = 0;
         r.model().onRelativeMouseDisabled = [&disabled] { ++disabled; };
         on(r);
         r.model().disposeRelativeMouseMode();
         r.model().disposeRelativeMouseMode();
         EXPECT_EQ(disabled, 1);
         EXPECT_FALSE(r.model().setRelativeMouseMode(true));
         r.delta(3, -2);
       },
       {R"(m {"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})",
        R"(m {"relative_mouse_mode":"0"})", "h enableNativeRelativeMouseMode",
        "h disableNativeRelativeMouseMode"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SessionRig r;
    c.act(r);
    EXPECT_EQ(r.out(), c.out) << c.name;
    EXPECT_EQ(r.peerState(), c.peerState) << c.name;
  }
}

TEST(SessionRelativeMouse, OneSessionOfAWindowHoldsTheNativeMode) {
  SessionRig r;
  auto second = std::make_shared<FFI>(*r.t->w);
  second->ffiModel()->pi = r.ffi->ffiModel()->pi;
  second->inputModel()->updateImageWidgetSize(QSizeF(800, 600));
  ASSERT_TRUE(r.model().setRelativeMouseMode(true));
  EXPECT_TRUE(second->inputModel()->setRelativeMouseMode(true));  // taken, then refused
  EXPECT_TRUE(r.model().relativeMouseMode());
  EXPECT_FALSE(second->inputModel()->relativeMouseMode());
  r.delta(4, 0);
  const auto out = r.out();
  EXPECT_EQ(std::count(out.begin(), out.end(), R"(m {"type":"move_relative","x":"4","y":"0"})"), 1);
  second.reset();
}

TEST(SessionTouchInput, TheTouchRegionsOperationsReachTheSession) {
  struct Case {
    const char* name;
    std::function<void(SessionRig&)> act;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"a tap at the finger",
       [](SessionRig& r) {
         EXPECT_TRUE(r.model().touchCursor().move({100, 120}));
         r.model().touchInput().tap("left");
       },
       {R"(m {"x":"100","y":"120"})", R"(m {"buttons":"left","type":"down"})",
        R"(m {"buttons":"left","type":"up"})"}},
      {"outside the displays nothing is placed",
       [](SessionRig& r) {
         EXPECT_FALSE(r.model().touchCursor().move({1950, 120}));
         EXPECT_FALSE(r.model().touchCursor().isInRemoteRect({1950, 120}));
         EXPECT_TRUE(r.model().touchCursor().isInRemoteRect({1920, 1080}));
       },
       {}},
      {"a drag runs along the right edge, and stops in the corner",
       [](SessionRig& r) {
         r.model().touchCursor().move({1910, 500});
         r.model().touchCursor().updatePan({30, 10}, {1940, 510});
         r.model().touchCursor().updatePan({30, 600}, {1970, 1110});
       },
       {R"(m {"x":"1910","y":"500"})", R"(m {"x":"1920","y":"510"})"}},
      {"a drag on a scaled, offset canvas moves by the delta over the scale",
       [](SessionRig& r) {
         r.ffi->canvasModel()->scale = 0.5;
         r.ffi->canvasModel()->x = 40;
         r.model().touchCursor().move({140, 100});
         r.model().touchCursor().updatePan({5, -5}, {145, 95});
       },
       {R"(m {"x":"200","y":"200"})", R"(m {"x":"210","y":"190"})"}},
      {"wheel steps carry the held modifiers and the peer",
       [](SessionRig& r) {
         r.key(KeyEvent::Kind::Press, 0xE1, Qt::Key_Shift);
         r.model().touchInput().scroll(1);
         r.model().touchInput().scroll(-1);
       },
       {"k |225|down", R"(m {"id":"123","shift":"true","type":"wheel","y":"1"})",
        R"(m {"id":"123","shift":"true","type":"wheel","y":"-1"})"}},
      {"a pinch step", [](SessionRig& r) { r.model().touchInput().sendTouchScale(12); },
       {R"(p {"k":"touch","v":{"t":"scale","v":12}})"}},
      {"the power key: down, and up 100 ms later",
       [](SessionRig& r) {
         r.model().touchInput().onMobilePower();
         r.clock.advance(99);
         EXPECT_EQ(r.out().size(), 1u);
         r.clock.advance(1);
       },
       {"k ui_key|102|down", "k ui_key|102|up"}},
      {"back on a 1.3.7 peer is a right click, on 1.3.8 the back button",
       [](SessionRig& r) {
         r.ffi->ffiModel()->pi.version = QStringLiteral("1.3.7");
         r.model().touchInput().onMobileBack();
         r.ffi->ffiModel()->pi.version = QStringLiteral("1.3.8");
         r.model().touchInput().onMobileBack();
       },
       {R"(m {"buttons":"right","type":"down"})", R"(m {"buttons":"right","type":"up"})",
        R"(m {"buttons":"back","type":"down"})", R"(m {"buttons":"back","type":"up"})"}},
      {"relative touch moves in relative mode, whole pixels only",
       [](SessionRig& r) {
         ASSERT_TRUE(r.model().setRelativeMouseMode(true));
         r.model().touchInput().sendMobileRelativeMouseMove(0.4, 0);
         r.model().touchInput().sendMobileRelativeMouseMove(0.7, 0);
       },
       {R"(m {"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})",
        R"(m {"type":"move_relative","x":"1","y":"0"})", "h enableNativeRelativeMouseMode"}},
      {"without the keyboard permission only the key's release leaves",
       [](SessionRig& r) {
         r.refuseKeyboard();
         EXPECT_TRUE(r.model().touchCursor().move({100, 120}));  // the cursor is placed locally
         r.model().touchInput().tap("left");
         r.model().touchInput().scroll(1);
         r.model().touchInput().sendTouchScale(12);
         r.model().touchInput().onMobilePower();
         r.clock.advance(100);
       },
       {"k ui_key|102|up"}},
      {"a camera view sends nothing",
       [](SessionRig& r) {
         r.ffi->connType = ConnType::viewCamera;
         r.model().touchCursor().move({100, 120});
         r.model().touchInput().tap("left");
         r.model().touchInput().scroll(1);
         r.model().touchInput().sendTouchScale(12);
       },
       {}},
  };
  for (const Case& c : cases) {
    SessionRig r;
    c.act(r);
    EXPECT_EQ(r.out(), c.out) << c.name;
  }
}

}  // namespace
}  // namespace ui_models
