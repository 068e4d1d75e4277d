// The session's input model against the recording core on a fake clock: which key, mouse,
// wheel and trackpad messages reach the core, in which words, and what the gates drop.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cmath>
#include <limits>

#include "recording_core.hpp"
#include "ui_models/input_model.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using Kind = PointerInput::Kind;

struct FakeHost : PointerHost {
  PointerCanvas c;
  std::optional<QRectF> rect = QRectF(0, 0, 1920, 1080);
  std::optional<QRectF> frame;
  std::vector<OtherWindowCoords> others;
  PointerCanvas canvas() override { return c; }
  std::optional<QRectF> displaysRect() override { return rect; }
  std::optional<QRectF> fillRemoteCoordsAndGetCurFrame(std::vector<OtherWindowCoords>& out) override {
    out = others;
    return frame;
  }
};

struct FakeLocks : LockKeys {
  bool scroll = false;
  bool scrollLock() const override { return scroll; }
};

struct RecordingRelative : RelativeMouse {
  bool takeKeys = false;
  std::vector<bool> modes;
  bool handleKeyEvent(const KeyEvent& e, bool, bool command, bool) override {
    return takeKeys && command && e.kind == KeyEvent::Kind::Press && e.logical == Qt::Key_G;
  }
  bool setRelativeMouseMode(bool on) override {
    modes.push_back(on);
    return true;
  }
};

struct Input {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<FFI> ffi;
  FakeHost* host = nullptr;
  FakeLocks* locks = nullptr;
  RecordingRelative* relative = nullptr;

  explicit Input(const char* platform = "Linux", bool camera = false) {
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    ffi = std::make_shared<FFI>(*t->w);
    if (camera) ffi->connType = ConnType::viewCamera;
    ffi->ffiModel()->pi.platform = QString::fromLatin1(platform);
    auto h = std::make_unique<FakeHost>();
    host = h.get();
    model().setPointerHost(std::move(h));
    auto l = std::make_unique<FakeLocks>();
    locks = l.get();
    model().setLockKeys(std::move(l));
    auto r = std::make_unique<RecordingRelative>();
    relative = r.get();
    model().setRelativeMouse(std::move(r));
  }
  ~Input() {
    ffi.reset();
    t.reset();
  }
  InputModel& model() { return *ffi->inputModel(); }
  void refuseKeyboard() { ffi->ffiModel()->permissions["keyboard"] = false; }
  // Every text argument after the session of each call of `op`, joined by "|".
  std::vector<std::string> sent(const char* op) const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of(op)) {
      std::string line;
      for (std::size_t i = 1; i < c.args.size(); ++i) {
        if (i > 1) line += "|";
        const auto& a = c.args[i];
        if (auto* s = std::get_if<std::string>(&a))
          line += *s;
        else if (auto* b = std::get_if<bool>(&a))
          line += *b ? "1" : "0";
        else if (auto* n = std::get_if<std::int64_t>(&a))
          line += std::to_string(*n);
      }
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> mouse() const { return sent("sessionSendMouse"); }
  std::vector<std::string> pointer() const { return sent("sessionSendPointer"); }
  std::vector<std::string> keys() const { return sent("sessionHandleUiKeyEvent"); }
};

KeyEvent key(KeyEvent::Kind kind, std::uint32_t usage, int qt, const char* text = "") {
  return KeyEvent{kind, usage == 0 ? 0 : kKeyboardPage | usage, qt, QString::fromUtf8(text), 7};
}
constexpr auto kPress = KeyEvent::Kind::Press, kRepeat = KeyEvent::Kind::Repeat,
               kRelease = KeyEvent::Kind::Release;

PointerInput at(double x, double y, int buttons = 0, Kind kind = Kind::mouse) {
  PointerInput e;
  e.kind = kind;
  e.position = e.localPosition = QPointF(x, y);
  e.buttons = buttons;
  return e;
}

TEST(InputKeys, GatesLockModesAndThePermission) {
  struct Case {
    const char* name;
    std::function<void(Input&)> setup;
    std::vector<KeyEvent> events;
    std::uint32_t native = 0;
    std::vector<std::string> sent;  // character|usbHid|lockModes|down
  };
  const KeyEvent aDown = key(kPress, 0x04, Qt::Key_A, "a"), aUp = key(kRelease, 0x04, Qt::Key_A);
  const Case cases[] = {
      {"press and release of A", {}, {aDown, aUp}, 0, {"a|4|0|1", "|4|0|0"}},
      {"a repeat goes as a press", {}, {aDown, key(kRepeat, 0x04, Qt::Key_A, "a")}, 0,
       {"a|4|0|1", "a|4|0|1"}},
      {"Caps and Num Lock", {}, {aDown}, 0x12, {"a|4|6|1"}},
      {"Scroll Lock from the display", [](Input& in) { in.locks->scroll = true; }, {aDown}, 0x2,
       {"a|4|10|1"}},
      {"no usage: 0 with the character", {}, {key(kPress, 0, Qt::Key_Eacute, "é")}, 0, {"é|0|0|1"}},
      {"view-only", [](Input& in) { in.ffi->ffiModel()->viewOnly = true; }, {aDown, aUp}, 0, {}},
      {"camera view", [](Input& in) { in.ffi->connType = ConnType::viewCamera; }, {aDown}, 0, {}},
      {"the UI's own input source by name",
       [](Input& in) { in.core.answers["mainGetInputSource"] = ui_abi::Value{std::string(kInputSourceUi)}; },
       {aDown}, 0, {"a|4|0|1"}},
      {"the core's input source",
       [](Input& in) { in.core.answers["mainGetInputSource"] = ui_abi::Value{std::string("Input source 1")}; },
       {aDown}, 0, {}},
      {"keyboard withdrawn: only the release", [](Input& in) { in.refuseKeyboard(); },
       {aDown, aUp}, 0, {"|4|0|0"}},
      {"relative exit shortcut kept from the peer",
       [](Input& in) { in.relative->takeKeys = true; },
       {key(kPress, 0xE3, Qt::Key_Meta), key(kPress, 0x0A, Qt::Key_G, "g"),
        key(kRelease, 0x0A, Qt::Key_G)},
       0, {"|227|0|1", "|10|0|0"}},
  };
  for (const Case& c : cases) {
    Input in;
    if (c.setup) c.setup(in);
    for (const KeyEvent& e : c.events) EXPECT_TRUE(in.model().handleKeyEvent(e, c.native)) << c.name;
    EXPECT_EQ(in.keys(), c.sent) << c.name;
  }
}

TEST(InputKeys, LeavingReleasesHeldModifiersOnceAndMouseMessagesFollowTheFlags) {
  Input in;
  Display fhd;
  fhd.width = 1920;
  fhd.height = 1080;
  in.ffi->ffiModel()->pi.displays = {fhd};
  InputModel& m = in.model();
  m.handleKeyEvent(key(kPress, 0xE6, Qt::Key_AltGr));  // right Alt in and out
  m.handleKeyEvent(key(kRelease, 0xE6, Qt::Key_AltGr));
  m.handleKeyEvent(key(kPress, 0xE0, Qt::Key_Control));
  m.handleKeyEvent(key(kPress, 0xE4, Qt::Key_Control));
  m.handleKeyEvent(key(kRelease, 0xE4, Qt::Key_Control));  // one Control up clears ctrl
  m.handleKeyEvent(key(kPress, 0xE1, Qt::Key_Shift));
  EXPECT_TRUE(m.modifiers().shift);
  EXPECT_FALSE(m.modifiers().ctrl);
  m.onPointHoverImage(at(10, 10));
  ASSERT_EQ(in.mouse().size(), 1u);
  EXPECT_EQ(in.mouse()[0], R"({"buttons":"","shift":"true","type":"","x":"10","y":"10"})");
  const auto before = in.keys().size();
  m.enterOrLeave(false);
  const auto keys = in.keys();
  // The left Control and left Shift still recorded: released in slot order, no Alt.
  ASSERT_EQ(keys.size(), before + 2);
  EXPECT_EQ(keys[before], "|225|0|0");
  EXPECT_EQ(keys[before + 1], "|224|0|0");
  EXPECT_FALSE(m.modifiers().shift || m.modifiers().ctrl || m.modifiers().alt);
  m.enterOrLeave(false);
  EXPECT_EQ(in.keys().size(), before + 2);
}

TEST(InputKeys, NamedKeysKeyboardModeAndTheRelativeExit) {
  Input in;
  InputModel& m = in.model();
  m.handleKeyEvent(key(kPress, 0xE1, Qt::Key_Shift));
  m.inputKey("VK_BACK");
  EXPECT_EQ(in.sent("sessionInputKey"), (std::vector<std::string>{"VK_BACK|0|1|0|0|1|0"}));

  m.exitRelativeMouseModeWithKeyRelease();  // off: nothing
  EXPECT_EQ(in.sent("sessionInputKey").size(), 1u);
  m.setRelativeMouseModeFlag(true);
  m.exitRelativeMouseModeWithKeyRelease();
  const auto sent = in.sent("sessionInputKey");
  ASSERT_EQ(sent.size(), 9u);
  EXPECT_EQ(sent[1], "Control_L|0|0|0|0|0|0");
  EXPECT_EQ(sent[8], "Meta_R|0|0|0|0|0|0");
  EXPECT_FALSE(m.relativeMouseMode());
  EXPECT_FALSE(m.modifiers().shift);
  EXPECT_EQ(in.relative->modes, std::vector<bool>{false});

  in.refuseKeyboard();
  m.inputKey("VK_BACK");
  EXPECT_EQ(in.sent("sessionInputKey").size(), 9u);

  m.updateKeyboardMode();  // the core answers none
  EXPECT_TRUE(ui_core::testing::process_until([&] { return !m.keyboardMode.isEmpty(); }));
  EXPECT_EQ(m.keyboardMode, "legacy");
}

// Local point → the peer's point, across view and scroll styles, pixel ratios and peers.
TEST(InputPointer, MappingTable) {
  struct Case {
    const char* name;
    const char* platform;
    PointerCanvas canvas;
    QRectF rect;
    std::vector<PointerInput> down;  // pressed before the last event
    PointerInput last;
    bool up = false;
    const char* sent;  // the last message, or "" for none
  };
  const QRectF hd(0, 0, 1920, 1080), second(1920, 0, 1280, 720);
  PointerCanvas original{.x = 100, .y = 50, .scale = 1, .size = QSizeF(2120, 1180)};
  // Adaptive at pixel ratio 2: the picture of 1920 px in 960 logical px.
  PointerCanvas adaptive2{.x = 20, .y = 0, .scale = 0.5, .size = QSizeF(1000, 540)};
  PointerCanvas fitted2{.x = 0, .y = 0, .scale = 0.5, .size = QSizeF(960, 540)};
  PointerCanvas scrolled{.scale = 1, .scrollX = 0.5, .scrollY = 0, .scrollAuto = false,
                         .size = QSizeF(800, 600)};
  PointerCanvas bordered{.x = 0, .y = 0, .scale = 1, .size = QSizeF(1920, 1080),
                         .leftToEdge = 1, .topToEdge = 28};
  const Case cases[] = {
      {"original", "Linux", original, hd, {}, at(110, 60), false, R"({"buttons":"","type":"","x":"10","y":"10"})"},
      {"adaptive, ratio 2", "Linux", adaptive2, hd, {}, at(520, 100), false,
       R"({"buttons":"","type":"","x":"1000","y":"200"})"},
      {"scroll bars at half", "Linux", scrolled, hd, {}, at(10, 10), false,
       R"({"buttons":"","type":"","x":"970","y":"10"})"},
      {"border and tab bar", "Linux", bordered, hd, {}, at(11, 38), false,
       R"({"buttons":"","type":"","x":"10","y":"10"})"},
      {"snap 5: 3 px left of the edge", "Linux", original, hd, {}, at(97, 60), false,
       R"({"buttons":"","type":"","x":"0","y":"10"})"},
      {"drop 6: 6 px left", "Linux", original, hd, {}, at(94, 60), false, ""},
      {"primary release outside still goes", "Linux", original, hd, {at(110, 60, 1)},
       at(40, 60, 0), true, R"({"buttons":"left","type":"up","x":"0","y":"0"})"},
      {"second display's origin", "Linux", original, second, {}, at(110, 60), false,
       R"({"buttons":"","type":"","x":"1930","y":"10"})"},
      {"right edge, Linux: one less", "Linux", original, hd, {}, at(2020, 60), false,
       R"({"buttons":"","type":"","x":"1919","y":"10"})"},
      {"right edge, Windows: the edge", "Windows", original, hd, {}, at(2020, 60), false,
       R"({"buttons":"","type":"","x":"1920","y":"10"})"},
      {"scale < 1: last column reachable", "Linux", fitted2, hd, {}, at(958.5, 100), false,
       R"({"buttons":"","type":"","x":"1918","y":"200"})"},
      {"far beyond any int: dropped, no overflow", "Linux", original, hd, {}, at(1e12, 60), false, ""},
      {"not finite: dropped", "Linux", original, hd, {}, at(std::nan(""), 60), false, ""},
  };
  for (const Case& c : cases) {
    Input in(c.platform);
    in.host->c = c.canvas;
    in.host->rect = c.rect;
    InputModel& m = in.model();
    m.onPointHoverImage(at(c.canvas.x + 1, c.canvas.y + 1));
    for (const PointerInput& d : c.down) m.onPointDownImage(d);
    const auto before = in.mouse().size();
    if (c.up)
      m.onPointUpImage(c.last);
    else
      m.onPointHoverImage(c.last);
    const auto msgs = in.mouse();
    if (*c.sent == 0)
      EXPECT_EQ(msgs.size(), before) << c.name;
    else
      EXPECT_EQ(msgs.size() > before ? msgs.back() : "", c.sent) << c.name;
  }
}

TEST(InputPointer, ButtonsChangeByBitsAndTheFirstPressFollowsAMove) {
  struct Case {
    const char* name;
    std::function<void(InputModel&)> act;
    std::vector<std::string> types;  // buttons/type of each message
  };
  auto line = [](const std::string& json) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    return (o["buttons"].toString() + "/" + o["type"].toString()).toStdString();
  };
  const Case cases[] = {
      {"press without a move first moves there",
       [](InputModel& m) { m.onPointDownImage(at(5, 5, 1)); m.onPointUpImage(at(5, 5, 0)); },
       {"/", "left/down", "left/up"}},
      {"left → right in one event",
       [](InputModel& m) {
         m.onPointHoverImage(at(5, 5));
         m.onPointDownImage(at(5, 5, 1));
         m.onPointMoveImage(at(6, 6, 2));
         m.onPointUpImage(at(6, 6, 0));
       },
       {"/", "left/down", "left/up", "right/down", "right/up"}},
      {"two Qt presses during a drag",
       [](InputModel& m) {
         m.onPointHoverImage(at(5, 5));
         m.onPointDownImage(at(5, 5, 1));
         m.onPointMoveImage(at(7, 5, 1));
         m.onPointMoveImage(at(7, 5, 3));
         m.onPointMoveImage(at(8, 5, 3));
         m.onPointMoveImage(at(8, 5, 1));
         m.onPointUpImage(at(8, 5, 0));
       },
       {"/", "left/down", "left/", "right/down", "/", "right/up", "left/up"}},
      {"two buttons in one press",
       [](InputModel& m) { m.onPointHoverImage(at(5, 5)); m.onPointDownImage(at(5, 5, 3)); },
       {"/", "/down"}},
  };
  for (const Case& c : cases) {
    Input in;
    c.act(in.model());
    std::vector<std::string> got;
    for (const auto& msg : in.mouse()) got.push_back(line(msg));
    EXPECT_EQ(got, c.types) << c.name;
  }
}

// A move that would put the peer's pointer where it is, with the buttons it holds, is not
// sent again: Qt hovers a resting pointer anew whenever the scene under it changes.
TEST(InputPointer, AMoveThatChangesNothingForThePeerIsNotSentAgain) {
  struct Case {
    const char* name;
    std::function<void(Input&)> act;
    std::vector<std::string> sent;  // buttons/type@x,y of each message
  };
  auto line = [](const std::string& json) {
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    return (o["buttons"].toString() + "/" + o["type"].toString() + "@" + o["x"].toString() + "," + o["y"].toString())
        .toStdString();
  };
  const Case cases[] = {
      {"hovers at rest", [](Input& in) { for (int i = 0; i < 5; ++i) in.model().onPointHoverImage(at(50, 60)); },
       {"/@50,60"}},
      {"a move, then at rest there",
       [](Input& in) {
         in.model().onPointHoverImage(at(50, 60));
         for (int i = 0; i < 3; ++i) in.model().onPointHoverImage(at(80, 60));
       },
       {"/@50,60", "/@80,60"}},
      {"the picture moved under the resting pointer",
       [](Input& in) {
         in.model().onPointHoverImage(at(50, 60));
         in.host->c.x = 20;
         in.model().onPointHoverImage(at(50, 60));
       },
       {"/@50,60", "/@30,60"}},
      {"a click at rest, then hovers there",
       [](Input& in) {
         in.model().onPointHoverImage(at(50, 60));
         in.model().onPointDownImage(at(50, 60, 1));
         in.model().onPointMoveImage(at(50, 60, 1));
         in.model().onPointUpImage(at(50, 60, 0));
         in.model().onPointHoverImage(at(50, 60));
         in.model().onPointHoverImage(at(50, 60));
       },
       {"/@50,60", "left/down@0,0", "left/@50,60", "left/up@0,0", "/@50,60"}},
      {"a click without a move, then hovers there",
       [](Input& in) {
         in.model().onPointHoverImage(at(50, 60));
         in.model().onPointDownImage(at(50, 60, 1));
         in.model().onPointUpImage(at(50, 60, 0));
         in.model().onPointHoverImage(at(50, 60));
       },
       {"/@50,60", "left/down@0,0", "left/up@0,0"}},
      {"a drag held at rest",
       [](Input& in) {
         in.model().onPointHoverImage(at(50, 60));
         in.model().onPointDownImage(at(50, 60, 1));
         for (int i = 0; i < 3; ++i) in.model().onPointMoveImage(at(70, 60, 1));
       },
       {"/@50,60", "left/down@0,0", "left/@70,60"}},
      {"the pointer left and came back to the same place",
       [](Input& in) {
         in.model().onPointHoverImage(at(50, 60));
         in.model().enterOrLeave(false);
         in.model().enterOrLeave(true);
         in.model().onPointHoverImage(at(50, 60));
       },
       {"/@50,60", "/@50,60"}},
      {"the peer's pointer was put elsewhere meanwhile",
       [](Input& in) {
         in.model().onPointHoverImage(at(50, 60));
         (void)in.model().moveMouse(5, 5);
         in.model().onPointHoverImage(at(50, 60));
       },
       {"/@50,60", "/@5,5", "/@50,60"}},
  };
  for (const Case& c : cases) {
    Input in;
    c.act(in);
    std::vector<std::string> got;
    for (const auto& msg : in.mouse()) got.push_back(line(msg));
    EXPECT_EQ(got, c.sent) << c.name;
  }
}

TEST(InputPointer, NothingGoesWithoutPermissionDisplaysOrInACameraView) {
  {
    Input in;
    InputModel& m = in.model();
    m.onPointHoverImage(at(5, 5));
    m.onPointDownImage(at(5, 5, 1));
    const auto sent = in.mouse().size();
    in.refuseKeyboard();  // withdrawn mid-drag
    m.onPointMoveImage(at(9, 9, 1));
    m.onPointUpImage(at(9, 9, 0));
    m.onPointerSignalImage([] { PointerInput e; e.scrollDelta = {0, 3}; return e; }());
    EXPECT_EQ(in.mouse().size(), sent);
    EXPECT_TRUE(m.moveMouse(1, 1).isFinished());
    EXPECT_EQ(in.mouse().size(), sent);
  }
  {
    Input in;
    in.host->rect.reset();  // no displays known yet
    in.model().onPointHoverImage(at(5, 5));
    in.model().onPointDownImage(at(5, 5, 1));
    EXPECT_TRUE(in.mouse().empty());
  }
  {
    Input in("Linux", true);
    in.model().onPointHoverImage(at(5, 5));
    in.model().onPointDownImage(at(5, 5, 1));
    in.model().onCameraHover(at(6, 6));
    EXPECT_TRUE(in.mouse().empty());
  }
  {
    Input in;  // view-only with its own cursor shown: moves go without the permission
    in.ffi->ffiModel()->viewOnly = in.ffi->ffiModel()->showMyCursor = true;
    in.refuseKeyboard();
    in.model().onPointHoverImage(at(5, 5));
    EXPECT_EQ(in.mouse().size(), 1u);
    in.model().onPointerSignalImage([] { PointerInput e; e.scrollDelta = {0, 3}; return e; }());
    EXPECT_EQ(in.mouse().size(), 1u);
  }
}

TEST(InputPointer, ADragGoesOnInTheSessionWindowUnderThePointer) {
  Input in;
  in.host->frame = QRectF(0, 0, 800, 600);
  OtherWindowCoords other;
  other.canvas = PointerCanvas{.x = 0, .y = 0, .scale = 1, .size = QSizeF(640, 480)};
  other.remoteRect = QRectF(0, 0, 640, 480);
  other.windowRect = QRectF(0, 0, 640, 480);
  other.relativeOffset = QPointF(900, 0);
  in.host->others = {other};
  InputModel& m = in.model();
  m.onPointHoverImage(at(5, 5));
  m.onPointDownImage(at(5, 5, 1));
  m.onPointMoveImage(at(6, 5, 1));  // the fetch starts on the next turn of the loop
  ASSERT_TRUE(ui_core::testing::process_until([&] { return true; }));
  QCoreApplication::processEvents();
  m.onPointMoveImage(at(950, 20, 1));
  EXPECT_EQ(in.mouse().back(), R"({"buttons":"left","type":"","x":"50","y":"20"})");
}

TEST(InputWheel, SignsOnlyOnTheLargerAxis) {
  struct Case {
    QPointF delta;
    const char* sent;
  };
  const Case cases[] = {
      {{3.0, -7.0}, R"({"type": "wheel", "x": "0", "y": "1"})"},
      {{0.5, 0.2}, R"({"type": "wheel", "x": "0", "y": "0"})"},
      {{-4.0, 4.0}, R"({"type": "wheel", "x": "0", "y": "-1"})"},
      {{-9.0, 1.0}, R"({"type": "wheel", "x": "1", "y": "0"})"},
      {{1e300, 1.0}, R"({"type": "wheel", "x": "-1", "y": "0"})"},
      {{std::numeric_limits<double>::infinity(), 1.0}, nullptr},
  };
  for (const Case& c : cases) {
    Input in;
    PointerInput e;
    e.scrollDelta = c.delta;
    in.model().onPointerSignalImage(e);
    EXPECT_EQ(in.mouse(), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{})
        << c.delta.x() << "," << c.delta.y();
  }
}

TEST(InputTrackpad, PanPinchAndSpeed) {
  auto pan = [](double dx, double dy, double scale = 1.0) {
    PointerInput e;
    e.kind = Kind::trackpad;
    e.panDelta = {dx, dy};
    e.scale = scale;
    return e;
  };
  {
    Input in("Mac OS");
    in.model().onPointerPanZoomStart(pan(0, 0));
    in.model().onPointerPanZoomUpdate(pan(0.15, 0.05));
    EXPECT_EQ(in.mouse(), std::vector<std::string>{R"({"type": "trackpad", "x": "1", "y": "0"})"});
  }
  {
    Input in("Linux");  // 0.06 per unit: 10 × 2 = 1.2 → one step, the rest kept
    for (int i = 0; i < 8; ++i) in.model().onPointerPanZoomUpdate(pan(0, 2));
    EXPECT_TRUE(in.mouse().empty());
    in.model().onPointerPanZoomUpdate(pan(0, 2));
    EXPECT_EQ(in.mouse(), std::vector<std::string>{R"({"type": "trackpad", "x": "0", "y": "1"})"});
  }
  {
    Input in("Mac OS");
    InputModel& m = in.model();
    m.onPointerPanZoomStart(pan(0, 0));
    m.onPointerPanZoomUpdate(pan(0, 3, 1.0005));  // < 0.001: the pan instead
    m.onPointerPanZoomUpdate(pan(0, 0, 1.0125));
    m.onPointerPanZoomUpdate(pan(0, 0, 1e12));  // clamped, not undefined
    m.onPointerPanZoomUpdate(pan(0, 0, std::nan("")));
    EXPECT_EQ(in.mouse(), std::vector<std::string>{R"({"type": "trackpad", "x": "0", "y": "3"})"});
    EXPECT_EQ(in.pointer(), (std::vector<std::string>{
                                R"({"k":"touch","v":{"t":"scale","v":12}})",
                                R"({"k":"touch","v":{"t":"scale","v":2147483647}})"}));
  }
  {
    Input in;  // view-only: the pinch's end still lets go
    in.ffi->ffiModel()->viewOnly = true;
    in.model().onPointerPanZoomUpdate(pan(0, 9, 1.5));
    in.model().onPointerPanZoomEnd(pan(0, 0));
    EXPECT_EQ(in.pointer(), std::vector<std::string>{R"({"k":"touch","v":{"t":"scale","v":0}})"});
    EXPECT_TRUE(in.mouse().empty());
  }
  for (auto [stored, used] : {std::pair{5, 100}, {2000, 100}, {10, 10}, {1000, 1000}, {250, 250}}) {
    Input in;
    in.core.answers["sessionGetTrackpadSpeed"] = ui_abi::Value{std::int64_t{stored}};
    in.model().trackpadSpeed = -1;
    in.model().updateTrackpadSpeed();
    EXPECT_TRUE(ui_core::testing::process_until([&] { return in.model().trackpadSpeed != -1; }));
    EXPECT_EQ(in.model().trackpadSpeed, used) << stored;
    EXPECT_DOUBLE_EQ(in.model().trackpadSpeedFactor, used / 100.0) << stored;
  }
}

TEST(InputTrackpad, AFlingDecaysToItsStopInStepsOfThirtyMsAndStopsAtOnce) {
  auto pan = [](double dx, double dy) {
    PointerInput e;
    e.kind = Kind::trackpad;
    e.panDelta = {dx, dy};
    return e;
  };
  Input in("Mac OS");
  InputModel& m = in.model();
  m.onPointerPanZoomStart(pan(0, 0));
  m.onPointerPanZoomUpdate(pan(0, 3));
  m.onPointerPanZoomEnd(pan(0, 0));
  EXPECT_TRUE(m.fling);
  const auto afterPan = in.mouse().size();
  in.clock.advance(29);
  EXPECT_EQ(in.mouse().size(), afterPan);
  std::vector<std::string> steps;
  for (int i = 0; i < 200 && m.fling; ++i) {
    in.clock.advance(30);
    steps = in.mouse();
  }
  EXPECT_FALSE(m.fling);
  // 3 × 0.97^n stays at 2 or more for 13 steps, at 1 or more for 36.
  ASSERT_EQ(steps.size(), afterPan + 36);
  EXPECT_EQ(steps[afterPan], R"({"type": "trackpad", "x": "0", "y": "2"})");
  EXPECT_EQ(steps.back(), R"({"type": "trackpad", "x": "0", "y": "1"})");
  EXPECT_EQ(in.clock.pending(), 0u);

  m.onPointerPanZoomStart(pan(0, 0));
  m.onPointerPanZoomUpdate(pan(0, 9));
  m.onPointerPanZoomEnd(pan(0, 0));
  in.clock.advance(30);
  const auto running = in.mouse().size();
  m.onPointHoverImage(at(5, 5));  // a hover stops the fling
  in.clock.advance(300);
  EXPECT_FALSE(m.fling);
  EXPECT_LE(in.mouse().size(), running + 1);  // the hover's own move at most
}

}  // namespace
}  // namespace ui_models
