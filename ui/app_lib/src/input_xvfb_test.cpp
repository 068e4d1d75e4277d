// Session input on a real X display with a window manager (ui/testing/with-xvfb with
// QUILLON_UI_ON_DISPLAY=1): the app's windows over the stand-in core's loopback peer, driven
// by xdotool as a person's mouse and keyboard would. The X pointer's moves, clicks and wheel
// and the keys typed reach the peer in its words, the crosshair the peer draws where its
// pointer is lies under the X pointer, and once the peer withdraws the keyboard (through
// the control socket) nothing more that drives it is called. Skipped elsewhere.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>

#include <optional>
#include <string>
#include <vector>

#include "bridge/frame_view.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/local_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/previews.hpp"
#include "ui_core/uni_links.hpp"
#include "ui_models/pointer_region.hpp"
#include "ui_models/session.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"
#include "x_display_testing.hpp"

namespace ui_app {
namespace {

using ui_core::testing::process_until;
using namespace std::chrono_literals;

constexpr const char* kInputOnDisplayPeer =
    R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})";
constexpr const char* kInputOnDisplayWindowsPeer =
    R"({"peers": [{"id": "one", "platform": "Windows", "version": "1.4.5",
                   "displays": [{"width": 640, "height": 360}]}]})";
constexpr const char* kInputOnDisplayOps[] = {
    "session_send_mouse",     "session_send_pointer",           "session_handle_ui_key_event",
    "session_input_key",      "session_handle_ui_raw_key_event", "session_input_string"};

using x_display::on_x_display;
using x_display::xdotool;

std::optional<QPoint> x_pointer_now() {
  QProcess p;
  p.start(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")});
  if (!p.waitForFinished(10'000)) return std::nullopt;
  static const QRegularExpression re(QStringLiteral("x:(-?\\d+) y:(-?\\d+)"));
  const auto m = re.match(QString::fromUtf8(p.readAllStandardOutput()));
  if (!m.hasMatch()) return std::nullopt;
  return QPoint(m.captured(1).toInt(), m.captured(2).toInt());
}

// A key event as the peer was sent it.
struct SentKey {
  std::string character;
  int usbHid = -1, lockModes = -1;
  bool down = false;
  bool operator==(const SentKey&) const = default;
};
void PrintTo(const SentKey& k, std::ostream* os) {
  *os << "{\"" << k.character << "\" " << k.usbHid << " lock " << k.lockModes << (k.down ? " down}" : " up}");
}

std::optional<SentKey> sent_key_of(const std::string& args) {
  static const QRegularExpression re(
      QString::fromLatin1(R"re(character="([^"]*)", usbHid=(-?\d+), lockModes=(-?\d+), downOrUp=(true|false))re"));
  const auto m = re.match(QString::fromStdString(args));
  if (!m.hasMatch()) return std::nullopt;
  return SentKey{m.captured(1).toStdString(), m.captured(2).toInt(), m.captured(3).toInt(),
                 m.captured(4) == QLatin1String("true")};
}

// The centre of what the peer drew in its crosshair colour within `area` of the window,
// in window pixels; none when it drew none there.
std::optional<QPointF> crosshair_in(const QImage& shot, QRect area) {
  area = area.intersected(shot.rect());
  int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = shot.pixel(x, y);
      // Yellow, allowing for the blend of scaling at the arms' edges.
      if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 90) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  if (left > right) return std::nullopt;
  return QPointF((left + right) / 2.0, (top + bottom) / 2.0);
}

// The app's main process with a session window to the loopback peer "one", its picture
// drawn, on the X display.
struct InputOnDisplayRun {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<core_standin::ControlServer> control;
  std::unique_ptr<AppRun> run;
  QQuickWindow* window = nullptr;
  bridge::FrameView* view = nullptr;
  ui_models::PointerRegion* region = nullptr;
  ui_models::FFI* ffi = nullptr;
  std::filesystem::path control_path = home.path() / "control" / "standin.sock";

  ~InputOnDisplayRun() {
    // Before the windows go: their session is still the peer's.
    run.reset();
    control.reset();
    core.reset();
  }

  ::testing::AssertionResult open(const char* scenario, const char* theme) {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    if (!jvq_common::config::set_local_option("theme", theme))
      return ::testing::AssertionFailure() << "theme not stored";
    auto parsed = core_standin::parse_scenario(scenario);
    if (!parsed) return ::testing::AssertionFailure() << parsed.error().message;
    core = std::make_unique<core_standin::StandinCore>(std::move(*parsed));
    auto server = core_standin::ControlServer::start(*core, control_path);
    if (!server) return ::testing::AssertionFailure() << server.error().message;
    control = std::move(*server);
    core->install();
    run = std::make_unique<AppRun>(BootKind::Main, QStringList{});
    run->start();
    ui_core::CorvellaMultiWindowManager& manager = *run->manager();
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = QStringLiteral("one");
    manager.newRemoteDesktop(a, true);
    const bool found = process_until(
        [&] {
          auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
          window = ids.empty() ? nullptr : run->windows().window(ids.front());
          if (!window || !window->isExposed()) return false;
          for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
            if (auto* v = qobject_cast<bridge::FrameView*>(item); v && v->isVisible() && v->frameCount() > 0)
              view = v;
          if (!view) return false;
          // Over the picture.
          for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
            if (auto* r = qobject_cast<ui_models::PointerRegion*>(item)) region = r;
          if (auto* ctx = ui_core::WindowContext::of(qmlEngine(view)))
            if (auto f = ctx->registry().find<ui_models::FFI>(QStringLiteral("one"))) ffi = f->get();
          return region && ffi && region->width() > 0 && !ffi->ffiModel()->pi.displays.empty();
        },
        20s);
    if (!found)
      return ::testing::AssertionFailure()
             << "no session window with its picture and input region: window " << (window != nullptr)
             << ", frames " << (view ? view->frameCount() : -1) << ", region " << (region ? region->width() : -1)
             << ", session " << (ffi != nullptr);
    // The window manager makes it the one with the keyboard.
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())});
    if (!process_until([&] { return window->isActive(); }, 10s))
      return ::testing::AssertionFailure() << "the session window did not become active";
    return ::testing::AssertionSuccess();
  }

  // One command on the stand-in's control socket, as a script sends it.
  nlohmann::json command(const std::string& line) {
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(control_path.string()));
    if (!s.waitForConnected(5000)) return {{"error", "not connected"}};
    s.write(QByteArray::fromStdString(line + "\n"));
    QByteArray reply;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!reply.contains('\n') && std::chrono::steady_clock::now() < deadline)
      if (s.waitForReadyRead(1000)) reply += s.readAll();
    auto parsed = nlohmann::json::parse(reply.toStdString(), nullptr, false);
    return parsed.is_discarded() ? nlohmann::json{{"error", reply.toStdString()}} : parsed;
  }
  nlohmann::json fault(const std::string& what) {
    return command(R"({"cmd":"loopback","peer":"one","fault":")" + what + "\"}");
  }

  std::vector<core_standin::CallLog::Entry> input_calls() const {
    std::vector<core_standin::CallLog::Entry> out;
    for (const auto& e : core->calls().entries())
      for (const char* op : kInputOnDisplayOps)
        if (e.op == op) out.push_back(e);
    return out;
  }
  std::vector<std::string> mouse_messages() const {
    std::vector<std::string> out;
    for (const auto& e : input_calls())
      if (e.op == "session_send_mouse") out.push_back(e.args);
    return out;
  }
  std::vector<SentKey> sent_keys() const {
    std::vector<SentKey> out;
    for (const auto& e : input_calls())
      if (e.op == "session_handle_ui_key_event")
        if (auto k = sent_key_of(e.args)) out.push_back(*k);
    return out;
  }
  // Waits until every call the UI made before this one is logged: it goes through no gate.
  bool drained() {
    auto marks = [&] {
      std::size_t n = 0;
      for (const auto& e : core->calls().entries()) n += e.op == "session_get_keyboard_mode";
      return n;
    };
    const std::size_t before = marks();
    ffi->inputModel()->updateKeyboardMode();
    return process_until([&] { return marks() > before; }, 10s);
  }

  QList<QObject*> session_window_toasts() const { return ffi->window().toasts().entries(); }
  // Points are in the picture's view, which the input region lies over.
  QPoint global_of(QPointF local) const { return view->mapToGlobal(local).toPoint(); }
  // The peer's pixel under a point of the view: the picture fills it.
  QPoint remote_of(QPointF local) const {
    const QRectF d = ffi->ffiModel()->displaysRect().value_or(QRectF());
    return QPoint(static_cast<int>(local.x() * d.width() / view->width()),
                  static_cast<int>(local.y() * d.height() / view->height()));
  }
  bool pointer_to(QPointF local) {
    const QPoint g = global_of(local);
    return xdotool({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y())});
  }
  // Whether the typed line at the foot of the picture holds anything.
  bool typed_line_drawn() const {
    const QImage shot = window->grabWindow();
    const QPointF top_left = view->mapToScene(QPointF(0, 0));
    const QRect band = QRectF(top_left.x(), top_left.y() + view->height() * 0.92, view->width() * 0.3,
                              view->height() * 0.07)
                           .toAlignedRect()
                           .intersected(shot.rect());
    int white = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); ++x)
        white += qRed(shot.pixel(x, y)) > 240 && qGreen(shot.pixel(x, y)) > 240 && qBlue(shot.pixel(x, y)) > 240;
    return white > 50;
  }
  // The crosshair's centre within the picture, from what the window shows now.
  std::optional<QPointF> crosshair() const {
    const QImage shot = window->grabWindow();
    const QRectF area(view->mapToScene(QPointF(0, 0)), view->size());
    return crosshair_in(shot, area.toAlignedRect());
  }
};

// Counts what the window was given of the X server's input, so that a check of what was
// not sent runs only after the events it is about arrived.
struct InputEventCounter : QObject {
  int keys = 0, presses = 0, wheels = 0, moves = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: ++keys; break;
      case QEvent::MouseButtonPress: ++presses; break;
      case QEvent::Wheel: ++wheels; break;
      case QEvent::MouseMove:
      case QEvent::HoverMove: ++moves; break;
      default: break;
    }
    return false;
  }
};

bool has_part(const std::vector<std::string>& all, const std::string& part) {
  for (const auto& s : all)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// The last move's position the peer was sent, none before any.
std::optional<QPoint> last_move(const std::vector<std::string>& messages) {
  static const QRegularExpression re(QString::fromLatin1(R"re("type":"","x":"(-?\d+)","y":"(-?\d+)")re"));
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (const auto m = re.match(QString::fromStdString(*it)); m.hasMatch())
      return QPoint(m.captured(1).toInt(), m.captured(2).toInt());
  return std::nullopt;
}

TEST(InputOnDisplay, XPointerKeysAndWheelReachThePeerUnderItsCrosshairUntilTheKeyboardIsWithdrawn) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    InputOnDisplayRun r;
    ASSERT_TRUE(r.open(kInputOnDisplayPeer, theme));
    const QString shots = QStringLiteral("input/%1/").arg(QLatin1String(theme));

    // Moves: the peer's pointer goes where the X pointer is, and so does its crosshair.
    for (const QPointF at : {QPointF(r.view->width() * 0.3, r.view->height() * 0.4),
                             QPointF(r.view->width() * 0.7, r.view->height() * 0.65)}) {
      const QPoint remote = r.remote_of(at);
      ASSERT_TRUE(r.pointer_to(at));
      ASSERT_TRUE(process_until(
          [&] {
            const auto m = last_move(r.mouse_messages());
            return m && std::abs(m->x() - remote.x()) <= 1 && std::abs(m->y() - remote.y()) <= 1;
          },
          10s))
          << "the peer was last sent " << ::testing::PrintToString(r.mouse_messages().empty() ? std::string() : r.mouse_messages().back())
          << ", not about " << remote.x() << "," << remote.y() << "; view at "
          << r.view->mapToScene(QPointF(0, 0)).x() << "," << r.view->mapToScene(QPointF(0, 0)).y() << " size "
          << r.view->width() << "x" << r.view->height() << ", canvas " << r.ffi->canvasModel()->x << ","
          << r.ffi->canvasModel()->y << " scale " << r.ffi->canvasModel()->scale << " local " << at.x() << "," << at.y();
      const auto pointer = x_pointer_now();
      ASSERT_TRUE(pointer);
      const QPointF under = QPointF(*pointer) - QPointF(r.window->mapToGlobal(QPoint(0, 0)));
      std::optional<QPointF> drawn;
      EXPECT_TRUE(process_until(
          [&] {
            drawn = r.crosshair();
            return drawn && std::abs(drawn->x() - under.x()) <= 2 && std::abs(drawn->y() - under.y()) <= 2;
          },
          10s))
          << "crosshair at " << (drawn ? drawn->x() : -1) << "," << (drawn ? drawn->y() : -1)
          << ", the X pointer at " << under.x() << "," << under.y();
    }
    ui_core::testing::save_screenshot(r.window, shots + "pointer-on-crosshair");

    // Clicks of the left and the right button and a wheel step each way, at the pointer.
    const std::size_t before_clicks = r.mouse_messages().size();
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(xdotool({"click", "3"}));
    ASSERT_TRUE(xdotool({"click", "4"}));
    ASSERT_TRUE(xdotool({"click", "5"}));
    const std::vector<std::string> expected_parts = {
        R"("buttons":"left","type":"down","x":"0","y":"0")", R"("buttons":"left","type":"up","x":"0","y":"0")",
        R"("buttons":"right","type":"down","x":"0","y":"0")", R"("buttons":"right","type":"up","x":"0","y":"0")",
        R"("type": "wheel", "x": "0", "y": "1")", R"("type": "wheel", "x": "0", "y": "-1")"};
    auto clicks_arrived = [&] {
      const auto all = r.mouse_messages();
      const std::vector<std::string> since(all.begin() + static_cast<std::ptrdiff_t>(std::min(before_clicks, all.size())),
                                           all.end());
      for (const auto& part : expected_parts)
        if (!has_part(since, part)) return false;
      return true;
    };
    EXPECT_TRUE(process_until(clicks_arrived, 10s)) << ::testing::PrintToString(r.mouse_messages());

    // Typing with Caps Lock on: capitals, their keys' usages and lock mode 2, each pressed
    // and released.
    ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "40", "hello"}));
    ASSERT_TRUE(xdotool({"key", "Caps_Lock"}));
    std::vector<SentKey> expected_keys;
    for (auto [c, usage] : std::vector<std::pair<const char*, int>>{{"H", 0x0B}, {"E", 0x08}, {"L", 0x0F}, {"L", 0x0F}, {"O", 0x12}}) {
      expected_keys.push_back({c, usage, 2, true});
      expected_keys.push_back({"", usage, 2, false});
    }
    std::vector<SentKey> letters;
    auto typed = [&] {
      letters.clear();
      for (const SentKey& k : r.sent_keys())
        if (k.usbHid != 0x39) letters.push_back(k);  // not Caps Lock itself
      return letters.size() >= expected_keys.size();
    };
    EXPECT_TRUE(process_until(typed, 10s));
    EXPECT_EQ(letters, expected_keys);
    EXPECT_TRUE(r.drained());
    // The peer draws what was typed at the foot of its picture, in white.
    EXPECT_TRUE(process_until([&] { return r.typed_line_drawn(); }, 10s)) << "no typed line in the picture";
    ui_core::testing::save_screenshot(r.window, shots + "typed-text");

    // The peer withdraws the keyboard: the X pointer's moves, clicks and wheel and a key's
    // press still come to the window, and none reaches the peer. (A key's release would:
    // it frees a key the peer may hold.)
    ASSERT_EQ(r.fault("keyboard-off").value("ok", false), true);
    ASSERT_TRUE(process_until([&] { return !r.ffi->ffiModel()->keyboard(); }, 10s));
    const std::size_t calls_before = r.input_calls().size();
    InputEventCounter counter;
    r.window->installEventFilter(&counter);
    ASSERT_TRUE(r.pointer_to(QPointF(r.view->width() * 0.5, r.view->height() * 0.5)));
    ASSERT_TRUE(xdotool({"click", "1"}));
    ASSERT_TRUE(xdotool({"click", "3"}));
    ASSERT_TRUE(xdotool({"click", "5"}));
    ASSERT_TRUE(xdotool({"keydown", "b"}));
    EXPECT_TRUE(process_until(
        [&] { return counter.moves > 0 && counter.presses >= 2 && counter.wheels >= 1 && counter.keys >= 1; }, 10s))
        << "moves " << counter.moves << " presses " << counter.presses << " wheels " << counter.wheels
        << " keys " << counter.keys;
    r.window->removeEventFilter(&counter);
    EXPECT_TRUE(r.drained());
    const auto after = r.input_calls();
    for (std::size_t i = calls_before; i < after.size(); ++i)
      ADD_FAILURE() << "sent while the keyboard was withdrawn: " << after[i].op << ": " << after[i].args;
    EXPECT_EQ(r.fault("keyboard-on").value("refused_input", -1), 0);
    ASSERT_TRUE(xdotool({"keyup", "b"}));
  }
}

// A pointer at rest over the live picture sends the peer nothing, though Qt hovers the
// picture again at every frame; one move of it sends one move.
TEST(InputOnDisplay, APointerAtRestOverTheLivePictureSendsNothingAndOneMoveSendsOne) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  for (const char* theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    InputOnDisplayRun r;
    ASSERT_TRUE(r.open(kInputOnDisplayPeer, theme));
    const QPointF at(r.view->width() * 0.4, r.view->height() * 0.5);
    ASSERT_TRUE(r.pointer_to(at));
    const QPoint remote = r.remote_of(at);
    ASSERT_TRUE(process_until(
        [&] {
          const auto m = last_move(r.mouse_messages());
          return m && std::abs(m->x() - remote.x()) <= 1 && std::abs(m->y() - remote.y()) <= 1;
        },
        10s));
    ASSERT_TRUE(r.drained());
    InputEventCounter counter;
    r.window->installEventFilter(&counter);
    const int frames_before = r.view->frameCount();
    const std::size_t before = r.mouse_messages().size();
    process_until([] { return false; }, 3s);  // at rest
    EXPECT_TRUE(r.drained());
    EXPECT_GT(r.view->frameCount(), frames_before + 10) << "the picture was not live";
    const auto rested = r.mouse_messages();
    EXPECT_EQ(rested.size(), before) << "sent at rest: " << ::testing::PrintToString(
        std::vector<std::string>(rested.begin() + static_cast<std::ptrdiff_t>(std::min(before, rested.size())), rested.end()));

    const int moves_before = counter.moves;
    ASSERT_TRUE(r.pointer_to(at + QPointF(30, 20)));
    ASSERT_TRUE(process_until([&] { return counter.moves > moves_before; }, 10s));
    process_until([] { return false; }, 1s);  // and at rest again
    EXPECT_TRUE(r.drained());
    r.window->removeEventFilter(&counter);
    const auto moved = r.mouse_messages();
    ASSERT_EQ(moved.size(), before + 1) << ::testing::PrintToString(
        std::vector<std::string>(moved.begin() + static_cast<std::ptrdiff_t>(std::min(before, moved.size())), moved.end()));
    const QPoint to = r.remote_of(at + QPointF(30, 20));
    const auto m = last_move(moved);
    ASSERT_TRUE(m);
    EXPECT_LE(std::abs(m->x() - to.x()), 1);
    EXPECT_LE(std::abs(m->y() - to.y()), 1);
    ui_core::testing::save_screenshot(r.window, QStringLiteral("input/%1/pointer-at-rest").arg(QLatin1String(theme)));
  }
}

// Relative mouse mode on a peer that supports it holds the X pointer at the middle of the
// picture: xdotool's moves come back as relative moves and cannot take the pointer away,
// until Super+G ends the mode (its G never reaching the peer) and the pointer goes free.
TEST(InputOnDisplay, RelativeModeHoldsTheXPointerAtThePictureUntilSuperG) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  InputOnDisplayRun r;
  ASSERT_TRUE(r.open(kInputOnDisplayWindowsPeer, "light"));
  // The mode holds the pointer at the input region's middle, which is the picture's here.
  const QPointF region_middle(r.region->width() / 2, r.region->height() / 2);
  const QPointF middle = r.view->mapFromItem(r.region, region_middle);
  ASSERT_TRUE(r.pointer_to(middle * 0.5));
  ASSERT_TRUE(xdotool({"click", "1"}));  // the keyboard's focus, and the first move
  ui_models::InputModel& input = *r.ffi->inputModel();
  ASSERT_TRUE(input.setRelativeMouseMode(true));
  ASSERT_TRUE(process_until([&] { return input.relativeMouseMode(); }, 10s));
  const QPoint centre = r.region->mapToGlobal(region_middle).toPoint();
  auto at_centre = [&] {
    const auto p = x_pointer_now();
    return p && std::abs(p->x() - centre.x()) <= 1 && std::abs(p->y() - centre.y()) <= 1;
  };
  EXPECT_TRUE(process_until(at_centre, 10s));
  // The way out is told in the middle of the window, translated.
  const QString exit_tip = QStringLiteral("Press Cmd+G to exit relative mouse mode.");
  bool told = false;
  EXPECT_TRUE(process_until([&] {
    for (QObject* t : r.session_window_toasts())
      if (t->property("text").toString() == exit_tip) told = true;
    return told;
  }, 10s));
  // Drawn once its entry is over.
  EXPECT_TRUE(process_until([&] {
    for (QQuickItem* i : ui_core::testing::all_items(r.window->contentItem()))
      if (i->property("motion").isValid() && i->property("motion").toDouble() >= 1) return true;
    return false;
  }, 10s));
  ui_core::testing::save_screenshot(r.window, QStringLiteral("input/light/relative-mode-toast"));

  // A move of (25, 10): the peer is told the distance, the pointer goes back.
  static const QRegularExpression relative(QString::fromLatin1(R"re("type":"move_relative","x":"(-?\d+)","y":"(-?\d+)")re"));
  auto moved_by = [&] {
    QPoint sum;
    for (const auto& m : r.mouse_messages())
      if (const auto found = relative.match(QString::fromStdString(m)); found.hasMatch())
        sum += QPoint(found.captured(1).toInt(), found.captured(2).toInt());
    return sum;
  };
  ASSERT_TRUE(xdotool({"mousemove_relative", "--", "25", "10"}));
  EXPECT_TRUE(process_until([&] { return moved_by() == QPoint(25, 10) && at_centre(); }, 10s))
      << moved_by().x() << "," << moved_by().y();
  // Nor can it be put elsewhere while the mode holds it.
  ASSERT_TRUE(xdotool({"mousemove", "5", "5"}));
  EXPECT_TRUE(process_until(at_centre, 10s));

  const std::size_t keys_before = r.sent_keys().size();
  ASSERT_TRUE(xdotool({"key", "super+g"}));
  EXPECT_TRUE(process_until([&] { return !input.relativeMouseMode(); }, 10s));
  EXPECT_TRUE(r.drained());
  const auto keys = r.sent_keys();
  for (std::size_t i = keys_before; i < keys.size(); ++i)
    EXPECT_FALSE(keys[i].usbHid == 0x0A && keys[i].down) << "the G press reached the peer";
  ASSERT_TRUE(xdotool({"mousemove", "5", "5"}));
  EXPECT_TRUE(process_until([&] { return x_pointer_now() == QPoint(5, 5); }, 10s)) << "the pointer is still held";
}

// Whether the X server has the window mapped and viewable.
bool x_viewable(WId window) {
  QProcess p;
  p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
  if (!p.waitForFinished(10'000) || p.exitCode() != 0) return false;
  return QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("Map State: IsViewable"));
}

// Pixels of the loopback pattern's red block in what the window shows of `view`.
int red_pixels_in(QQuickWindow* window, QQuickItem* view) {
  const QImage shot = window->grabWindow();
  const QRect area = QRectF(view->mapToScene(QPointF(0, 0)), view->size()).toAlignedRect().intersected(shot.rect());
  int red = 0;
  for (int y = area.top(); y <= area.bottom(); y += 2)
    for (int x = area.left(); x <= area.right(); x += 2) {
      const QRgb p = shot.pixel(x, y);
      red += qRed(p) > 230 && qGreen(p) < 30 && qBlue(p) < 30;
    }
  return red;
}

// The keys of a window's tabs.
QStringList tab_keys(QQuickWindow* window) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (auto* w = qmlEngine(item) ? ui_core::WindowContext::of(qmlEngine(item)) : nullptr; w && w->tabs()) {
      QStringList keys;
      for (const auto& t : w->tabs()->tabs()) keys << t.key;
      return keys;
    }
  return {};
}

// Keys typed go to the peer only while the page holds the keyboard: with the X pointer
// over the picture of the selected tab in the focused window. Not once the pointer left
// the picture, another window took the focus or another tab is selected; the pointer's
// return, a press or the tab's reselection takes it back. In full screen the window's
// refocus takes it back without a move of the pointer.
TEST(InputOnDisplay, KeysReachThePeerOnlyWhileThePageHoldsTheKeyboard) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  InputOnDisplayRun r;
  ASSERT_TRUE(r.open(kInputOnDisplayPeer, "light"));
  // The characters the peer was sent pressed, from a mark on.
  auto typed_since = [&](std::size_t mark) {
    std::string out;
    const std::vector<SentKey> keys = r.sent_keys();
    for (std::size_t i = mark; i < keys.size(); ++i)
      if (keys[i].down) out += keys[i].character;
    return out;
  };
  // Types `text` and answers what reached the peer, once the window was given every key
  // (or, when `into` is another window, that one was).
  auto type = [&](const QString& text, QWindow* into = nullptr) -> std::optional<std::string> {
    const std::size_t mark = r.sent_keys().size();
    InputEventCounter counter;
    QWindow* w = into ? into : r.window;
    w->installEventFilter(&counter);
    if (!xdotool({"type", "--delay", "40", text})) return std::nullopt;
    const bool arrived = process_until([&] { return counter.keys >= text.size(); }, 10s);
    w->removeEventFilter(&counter);
    if (!arrived || !r.drained()) return std::nullopt;
    // What the window was given and the page sent is in the log by now; one more turn for
    // the peer's own answers.
    process_until([&] { return typed_since(mark).size() >= std::size_t(text.size()); }, 2s);
    return typed_since(mark);
  };
  const QPointF middle(r.view->width() / 2, r.view->height() / 2);
  ASSERT_TRUE(r.pointer_to(middle));
  EXPECT_EQ(type("abc"), "abc") << "over the picture";
  // Above the picture, on the window's tab bar.
  const QPoint bar = r.window->mapToGlobal(QPoint(r.window->width() / 2, 4));
  ASSERT_TRUE(xdotool({"mousemove", QString::number(bar.x()), QString::number(bar.y())}));
  EXPECT_EQ(type("xyz"), "") << "the pointer left the picture";
  ASSERT_TRUE(r.pointer_to(middle));
  EXPECT_EQ(type("def"), "def") << "the pointer came back";

  // Another window takes the focus; the session window's refocus leaves the grab suspended
  // until the pointer enters the picture again or presses on it.
  QQuickWindow other;
  other.setTitle(QStringLiteral("another window"));
  other.resize(200, 120);
  other.setPosition(r.window->position() + QPoint(40, 40));
  other.show();
  ASSERT_TRUE(process_until([&] { return other.isExposed(); }, 10s));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(other.winId())}));
  ASSERT_TRUE(process_until([&] { return other.isActive() && !r.window->isActive(); }, 10s));
  EXPECT_EQ(type("uvw", &other), "") << "another window has the focus";
  other.hide();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(r.window->winId())}));
  ASSERT_TRUE(process_until([&] { return r.window->isActive(); }, 10s));
  ASSERT_TRUE(r.pointer_to(middle + QPointF(10, 10)));
  EXPECT_EQ(type("uvw"), "") << "refocused, the grab stays suspended while the pointer only moves";
  ASSERT_TRUE(xdotool({"click", "1"}));
  EXPECT_EQ(type("ghi"), "ghi") << "a press on the picture takes the keyboard back";

  // Another tab of the window selected: none; reselecting this one takes the keyboard back.
  ui_core::DesktopTabController* tabs = r.ffi->window().tabs();
  ASSERT_TRUE(tabs);
  ui_core::TabInfo tab;
  tab.key = tab.label = QStringLiteral("another tab");
  tabs->add(tab);
  ASSERT_TRUE(tabs->jumpToByKey(QStringLiteral("another tab")));
  EXPECT_EQ(type("rst"), "") << "another tab is selected";
  ASSERT_TRUE(tabs->jumpToByKey(QStringLiteral("one")));
  EXPECT_EQ(type("jkl"), "jkl") << "this tab selected again, the pointer still over the picture";
  tabs->closeBy(QStringLiteral("another tab"));

  // Full screen, then another window's focus and this one's again: the keys come without a
  // move of the pointer.
  r.window->showFullScreen();
  ASSERT_TRUE(process_until([&] { return r.window->windowStates().testFlag(Qt::WindowFullScreen) && r.window->isActive(); }, 10s));
  EXPECT_EQ(type("mno"), "mno") << "in full screen";
  other.show();
  ASSERT_TRUE(process_until([&] { return other.isExposed(); }, 10s));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(other.winId())}));
  ASSERT_TRUE(process_until([&] { return other.isActive(); }, 10s));
  other.hide();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(r.window->winId())}));
  ASSERT_TRUE(process_until([&] { return r.window->isActive(); }, 10s));
  // The keyboard comes back after a frame and a turn: the page tells the input model that
  // input entered the picture again.
  EXPECT_TRUE(process_until([&] { return r.ffi->inputModel()->pointerLockEngaged; }, 10s));
  EXPECT_EQ(type("pq"), "pq") << "refocused in full screen, the pointer unmoved";
  r.window->showNormal();
}

// In the product look a session that closes leaves the peer's last picture as its desktop
// preview, and the main window's device page shows it once the main window has the focus
// again.
TEST(InputOnDisplay, AClosedSessionsPreviewShowsOnTheMainWindowsRefocus) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  InputOnDisplayRun r;
  ASSERT_TRUE(r.open(kInputOnDisplayPeer, "light"));
  ASSERT_TRUE(r.ffi->window().product()) << "the product look";
  // The main window, with the device page's hero preview.
  QQuickWindow* main = nullptr;
  QQuickItem* hero = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (auto* q = qobject_cast<QQuickWindow*>(w); q && q != r.window && q->isVisible())
        for (QQuickItem* i : ui_core::testing::all_items(q->contentItem()))
          if (i->objectName() == QLatin1String("heroPreview")) {
            main = q;
            hero = i;
          }
    return hero != nullptr;
  }, 10s));
  EXPECT_FALSE(hero->property("showing").toBool()) << "no preview stored yet";
  const std::filesystem::path dir = ui_core::DesktopPreviews::directory();
  EXPECT_TRUE(ui_core::DesktopPreviews::load_now(dir, QStringLiteral("one")).image.isNull());
  // Once the session's first picture is in and the page would keep it (the page hears of
  // it at the end of the session's first-image steps, a few calls to the core later), its
  // tab closes (its window goes with its last tab).
  ui_core::PreviewCapture* capture = nullptr;
  for (QQuickItem* i : ui_core::testing::all_items(r.window->contentItem()))
    if (auto* c = qobject_cast<ui_core::PreviewCapture*>(i)) capture = c;
  ASSERT_TRUE(capture) << "the session's picture is captured for its preview";
  ASSERT_TRUE(process_until([&] { return !capture->snapshot().isNull(); }, 10s));
  ui_core::closeConnection(r.ffi->window(), QStringLiteral("one"));
  ASSERT_TRUE(process_until([&] { return !ui_core::DesktopPreviews::load_now(dir, QStringLiteral("one")).image.isNull(); }, 10s))
      << "the closed session left no preview";
  // The window manager may have given the main window the focus as the session window
  // went, before the preview was stored: another window's focus, then the main window's.
  QQuickWindow other;
  other.resize(200, 120);
  other.show();
  ASSERT_TRUE(process_until([&] { return other.isExposed(); }, 10s));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(other.winId())}));
  ASSERT_TRUE(process_until([&] { return other.isActive() && !main->isActive(); }, 10s));
  other.hide();
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(main->winId())}));
  ASSERT_TRUE(process_until([&] { return main->isActive(); }, 10s));
  EXPECT_TRUE(process_until([&] { return hero->property("showing").toBool(); }, 10s))
      << "the main window's refocus shows the preview";
  ui_core::testing::save_screenshot(main, QStringLiteral("remote/product/light/main-window-preview"));
}

// A session window closed by its close button is hidden, not ended; the next session of
// its kind comes back in it (or, for a terminal, in a window of its own), and each time
// the window is mapped again with the session in it: for a remote desktop and a camera
// the loopback peer's picture.
// The app's own GPU texture renderer, started with its main window: a session's display
// that the core says it draws on the GPU gets a GPU texture the core draws into, and the
// session window shows the picture's red corner through it.
TEST(GpuOnDisplay, ADisplayTheCoreDrawsOnTheGpuShowsThroughTheAppsRenderer) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  InputOnDisplayRun r;
  ASSERT_TRUE(r.open(kInputOnDisplayPeer, "light"));
  EXPECT_TRUE(r.ffi->impl().mainHasGpuTextureRender()) << "the app has no GPU texture renderer";
  const QByteArray id = r.ffi->session().toRfc4122();
  using ui_abi::Value;
  ASSERT_TRUE(r.core->push_session(std::string(id.begin(), id.end()),
                                   Value{ui_abi::Array{Value{std::int32_t{2}}, Value{std::int64_t{0}}, Value{true}}}));
  const bridge::FrameSource& source = r.ffi->imageModel()->source();
  ASSERT_TRUE(process_until([&] { return source.path(0) == bridge::FramePath::Gpu; }, 10s))
      << "the session has no GPU texture";
  const std::uint64_t at = source.frames(0);
  ASSERT_TRUE(process_until([&] { return source.frames(0) > at + 2; }, 10s)) << "the core draws nothing into it";
  EXPECT_EQ(r.view->pathName(), "GPU texture");
  // The red block's corner: 8 px in, a sixth of the block's edge further.
  const ui_models::Display& d = r.ffi->ffiModel()->pi.displays.front();
  const double corner = 8 + std::max(24.0, std::min(d.width, d.height) / 6.0) / 6;
  const QPointF red(corner * r.view->width() / d.width, corner * r.view->height() / d.height);
  QColor seen;
  EXPECT_TRUE(process_until(
      [&] {
        const QImage shot = r.window->grabWindow();
        seen = shot.pixelColor((r.view->mapToScene(red) * r.window->effectiveDevicePixelRatio()).toPoint());
        return seen.red() > 180 && seen.green() < 80 && seen.blue() < 80;
      },
      10s))
      << "the red corner is " << seen.name().toStdString();
  ui_core::testing::save_screenshot(r.window, QStringLiteral("input/gpu-texture"));
}

TEST(InputOnDisplay, ASessionWindowClosedAndOpenedAgainShowsEachNewSession) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  using ui_core::WindowType;
  const QStringList peers{"one", "two", "one"};
  struct Kind {
    WindowType type;
    const char* name;
    ui_core::ConnectArgs args;
  };
  std::vector<Kind> kinds(5);
  kinds[0] = {WindowType::RemoteDesktop, "remote", {}};
  kinds[1] = {WindowType::ViewCamera, "camera", {}};
  kinds[1].args.isViewCamera = true;
  kinds[2] = {WindowType::FileTransfer, "files", {}};
  kinds[2].args.isFileTransfer = true;
  kinds[3] = {WindowType::PortForward, "forward", {}};
  kinds[3].args.isTcpTunneling = true;
  kinds[4] = {WindowType::Terminal, "terminal", {}};
  kinds[4].args.isTerminal = true;
  for (bool tabs : {true, false}) {
    SCOPED_TRACE(tabs ? "new connections in tabs" : "new connections in windows");
    quillon_testing::TempDir home;
    quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(jvq_common::config::set_local_option("enable-open-new-connections-in-tabs", tabs ? "Y" : "N"));
    auto parsed = core_standin::parse_scenario(R"({"peers": [
        {"id": "one", "displays": [{"width": 640, "height": 360}]},
        {"id": "two", "displays": [{"width": 640, "height": 360}]}]})");
    ASSERT_TRUE(parsed);
    core_standin::StandinCore core(std::move(*parsed));
    core.install();
    auto starts = [&] {
      int n = 0;
      for (const auto& e : core.calls().entries()) n += e.op == "session_start";
      return n;
    };
    {
      AppRun run(BootKind::Main, {});
      run.start();
      for (const Kind& kind : kinds) {
        if (!tabs && kind.type != WindowType::RemoteDesktop) continue;  // the option is the remote desktop's
        SCOPED_TRACE(kind.name);
        for (int round = 0; round < 3; ++round) {
          SCOPED_TRACE(round + 1);
          ui_core::ConnectArgs a = kind.args;
          a.id = peers[round];
          const int started = starts();
          run.connector()->connectMainDesktop(a);
          QQuickWindow* window = nullptr;
          QQuickItem* view = nullptr;
          const bool shown = process_until(
              [&] {
                window = nullptr;
                for (std::int64_t id : run.manager()->findWindowsByType(kind.type))
                  if (QQuickWindow* w = run.windows().window(id); w && w->isVisible()) window = w;
                if (!window || !window->isExposed() || !x_viewable(window->winId())) return false;
                // A terminal's key is the peer's and its number.
                if (tab_keys(window).filter(QRegularExpression("^" + a.id + "(_\\d+)?$")).isEmpty()) return false;
                // Sessions of their own for the kinds whose pages are here.
                if (kind.type == WindowType::FileTransfer || kind.type == WindowType::PortForward) return true;
                if (starts() <= started) return false;
                if (kind.type == WindowType::Terminal) return true;
                view = nullptr;
                for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
                  if (auto* v = qobject_cast<bridge::FrameView*>(item); v && v->isVisible() && v->frameCount() > 0)
                    view = v;
                return view && red_pixels_in(window, view) > 0;
              },
              20s);
          ASSERT_TRUE(shown) << "window " << (window != nullptr) << ", exposed " << (window && window->isExposed())
                             << ", tabs " << (window ? tab_keys(window).join(',').toStdString() : std::string())
                             << ", sessions started " << starts() - started << ", picture " << (view != nullptr);
          // Once the picture is scaled to the window (the adaptive view style).
          if (view) {
            EXPECT_TRUE(process_until([&] { return view->width() > 640; }, 10s)) << view->width();
          }
          if (round == 2)
            ui_core::testing::save_screenshot(window, QStringLiteral("windows/%1-%2-reopened")
                                                          .arg(QLatin1String(kind.name), tabs ? "tabs" : "windows"));
          window->close();  // the window manager's close button: the window hides
          const WId x_window = window->winId();
          ASSERT_TRUE(process_until([&] { return !window->isVisible() && !x_viewable(x_window); }, 10s));
        }
      }
    }
  }
}

}  // namespace
}  // namespace ui_app
