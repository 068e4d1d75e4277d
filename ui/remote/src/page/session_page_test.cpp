// A session page over the stand-in core's loopback peer, offscreen: the textures its
// displays are drawn through, where the canvas puts each display's picture per view style,
// and the peer's cursor painted over it.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QQuickWindow>
#include <QTest>
#include <QDir>
#include <QFileInfo>

#include <cmath>

#include "core_standin/standin.hpp"
#include "bridge/call.hpp"
#include "bridge/frame_view.hpp"
#include "bridge/gpu_texture.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_remote/image_view.hpp"
#include "ui_remote/remote_page.hpp"
#include "jvq_common/config/local_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"


namespace ui_remote {
namespace {

using ui_core::testing::process_until;

TEST(SessionPageTextures, AllDisplaysShownGetATextureEachAndTheirFramesComeThroughIt) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  ui_core::testing::gui_app();
  auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "two", "displays": [
      {"width": 320, "height": 200}, {"width": 320, "height": 200}]}]})");
  ASSERT_TRUE(scenario);
  core_standin::StandinCore core(std::move(*scenario));
  core.install();
  ui_core::testing::TestWindow t("remote", 5);
  {
    RemotePage page(*t.w, QJsonObject{{"id", "two"}, {"display", -1}});
    bridge::FrameSource& frames = page.ffi().imageModel()->source();
    // Both displays' textures as soon as the peer's displays are known.
    ASSERT_TRUE(process_until([&] { return frames.handle(0) && frames.handle(1); }));
    // The peer shows both, as it does once the window switches to all displays.
    page.ffi().impl().sessionSwitchDisplay(page.ffi().session(), {0, 1});
    ASSERT_TRUE(process_until([&] { return frames.frames(0) > 0 && frames.frames(1) > 0; }));
    for (int d : {0, 1}) {
      EXPECT_EQ(frames.path(d), bridge::FramePath::PixelBuffer) << d;
      EXPECT_EQ(page.ffi().textureModel()->controls().at(d).textureId,
                static_cast<std::int64_t>(frames.handle(d)))
          << d;
    }
    auto closed = page.close();
    ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
  }
}

// A shown 720 × 480 window with one session page of `peer` over the loopback peers; the
// canvas is the window less its border and the tab bar: 718 × 450.
constexpr const char* kCanvasPeers = R"({"peers": [
    {"id": "one", "displays": [{"width": 1280, "height": 720}]},
    {"id": "two", "displays": [{"width": 640, "height": 360}, {"x": 640, "width": 640, "height": 360}]},
    {"id": "shapes", "displays": [{"width": 1280, "height": 720}], "cursors": 3, "cursor_interval_ms": 50},
    {"id": "slow-shapes", "displays": [{"width": 1280, "height": 720}], "cursors": 3, "cursor_interval_ms": 400},
    {"id": "still", "displays": [{"width": 1280, "height": 720}], "no_frames": true},
    {"id": "locked", "password": "right-pw", "displays": [{"width": 1280, "height": 720}]}]})";

struct ShownPage {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<RemotePage> page;

  // `theme`: the local option the window's look follows, none for the default; `more`:
  // further members of the tab's argument; `classic`: the classic look; `gpu_textures`:
  // the process's GPU texture renderer.
  explicit ShownPage(const char* peer, int display = 0, const char* theme = nullptr, const QJsonObject& more = {},
                     bool classic = false, bridge::GpuTextureRenderer* gpu_textures = nullptr) {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    if (theme) {
      EXPECT_TRUE(jvq_common::config::set_local_option("theme", theme).has_value());
    }
    if (classic) {
      EXPECT_TRUE(jvq_common::config::set_local_option("vqk-classic-ui", "Y").has_value());
    }
    auto scenario = core_standin::parse_scenario(kCanvasPeers);
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 5, nullptr, gpu_textures);
    EXPECT_TRUE(t->show());
    auto* area = qvariant_cast<QQuickItem*>(t->view->property("page"));
    EXPECT_TRUE(area);
    // The window's one tab, which the page's dialogs close.
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, t->qt_timers));
    ui_core::TabInfo tab;
    tab.key = tab.label = QString::fromLatin1(peer);
    t->w->tabs()->add(tab);
    QJsonObject arg{{"id", peer}, {"display", display}};
    for (auto it = more.begin(); it != more.end(); ++it) arg.insert(it.key(), it.value());
    page = std::make_unique<RemotePage>(*t->w, arg, PageOptions(area));
  }
  ~ShownPage() {
    if (page) {
      auto closed = page->close();
      process_until([&] { return closed.isFinished(); });
    }
    page.reset();
    t.reset();
  }
  ui_models::FFI& ffi() { return page->ffi(); }
  // A frame of the first display drawn, by whichever path it came: as pixels (which the
  // image model holds) or into the display's texture (which it does not), as the peer
  // sends once the page registered one.
  bool shown() {
    return ffi().imageModel()->source().frames(0) > 0 && !ffi().ffiModel()->pi.displays.empty();
  }
  // The session's "show-remote-cursor" toggle as the page keeps it for the peer.
  void showRemoteCursor(bool show) {
    if (auto s = ui_core::ShowRemoteCursorState.find(t->w->registry(), ffi().id)) (*s)->set(show);
  }
  template <class T>
  bool wait(QFuture<T> f) {
    return process_until([&] { return f.isFinished(); });
  }
  // The view and scroll styles stored for the peer, then applied as a toolbar would.
  bool style(const QString& view, const QString& scroll, const QString& percent = QStringLiteral("100")) {
    const QUuid s = ffi().session();
    bridge::CorvellaImpl& impl = ffi().impl();
    return wait(impl.sessionSetViewStyle(s, view)) && wait(impl.sessionSetScrollStyle(s, scroll)) &&
           wait(impl.sessionSetUiOption(s, QStringLiteral("custom_scale_percent"), percent)) &&
           wait(ffi().canvasModel()->updateScrollStyle()) && wait(ffi().canvasModel()->updateViewStyle());
  }
  // An item's rectangle in the canvas's coordinates (through the scroll views).
  QRectF in_canvas(QQuickItem* item) {
    return QRectF(item->mapToItem(page->view(), QPointF(0, 0)), item->size());
  }
  // An item of the session's stream as the core sends it: an event, or a display's
  // texture announced (drawn on the GPU or into the pixel buffer).
  bool push_item(ui_abi::Value item) {
    const QByteArray id = ffi().session().toRfc4122();
    return core->push_session(std::string(id.begin(), id.end()), std::move(item));
  }
  bool push(const std::string& event) {
    using ui_abi::Value;
    return push_item(Value{ui_abi::Array{Value{std::int32_t{0}}, Value{event}}});
  }
  bool push_texture(int display, bool gpu) {
    using ui_abi::Value;
    return push_item(Value{ui_abi::Array{Value{std::int32_t{2}}, Value{std::int64_t{display}}, Value{gpu}}});
  }
  // The ptr arguments the core was given for a display's textures of that kind, in order.
  std::vector<std::string> registered(bool gpu, int display) const {
    std::vector<std::string> out;
    const std::string op = gpu ? "session_register_gpu_texture" : "session_register_pixelbuffer_texture";
    const std::string at = "display=" + std::to_string(display) + ", ptr=";
    for (const auto& e : core->calls().entries())
      if (e.op == op)
        if (auto i = e.args.find(at); i != std::string::npos) out.push_back(e.args.substr(i + at.size()));
    return out;
  }
};

bool near_rect(const QRectF& a, const QRectF& b) {
  return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 && std::abs(a.width() - b.width()) < 0.01 &&
         std::abs(a.height() - b.height()) < 0.01;
}

std::string rect_text(const QRectF& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// Each view style places the 1280 × 720 display in the 718 × 450 canvas as the canvas
// model computes it; scroll bars come only when the picture overflows and the scroll style
// is not following the pointer, and scrolling them is what the model's fractions say.
TEST(SessionPageCanvas, ThePictureLiesWhereTheViewStylePutsIt) {
  ShownPage p("one");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  QQuickItem* canvas = p.page->view();
  ASSERT_TRUE(canvas);
  // Below the tab bar, inside the border.
  EXPECT_EQ(canvas->position(), QPointF(1, 29));
  EXPECT_EQ(canvas->size(), QSizeF(718, 450));
  const double fit = 718.0 / 1280;
  struct Case {
    const char* view;
    const char* scroll;
    const char* percent;
    QRectF picture;  // in the canvas, scrolled to the start
    bool bars;
    QSizeF range;  // of the scroll views
  } cases[] = {
      // A decoded picture's corner lies on a whole pixel of the picture.
      {"adaptive", "scrollbar", "100", {0, std::trunc((450 - 720 * fit) / 2 / fit) * fit, 718, 720 * fit}, false, {0, 0}},
      {"original", "scrollbar", "100", {0, 0, 1280, 720}, true, {1280 - 718, 720 - 450}},
      {"original", "scrollauto", "100", {-281, -135, 1280, 720}, false, {0, 0}},
      {"custom", "scrollbar", "50", {39, 45, 640, 360}, false, {0, 0}},
      {"custom", "scrolledge", "200", {0, 0, 2560, 1440}, true, {2560 - 718, 1440 - 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.scroll + " " + c.percent);
    ASSERT_TRUE(p.style(c.view, c.scroll, c.percent));
    ImageView* sc = p.page->canvas();
    ASSERT_EQ(sc->frames().size(), 1u);
    QQuickItem* frame = sc->frames().at(0).get();
    EXPECT_TRUE(process_until([&] { return near_rect(p.in_canvas(frame), c.picture); }, std::chrono::seconds(5)))
        << rect_text(p.in_canvas(frame));
    EXPECT_EQ(sc->scrollBars(), c.bars);
    for (const char* name : {"horizontalScrollBar", "verticalScrollBar"}) {
      auto* bar = canvas->findChild<QQuickItem*>(QLatin1String(name));
      ASSERT_TRUE(bar) << name;
      EXPECT_EQ(bar->property("policy").toInt() == 2 /* always on */, c.bars) << name;
      // Drawn, not only switched on: its handle shows.
      auto* handle = qvariant_cast<QQuickItem*>(bar->property("contentItem"));
      ASSERT_TRUE(handle) << name;
      EXPECT_EQ(bar->isVisible() && handle->opacity() > 0 && handle->width() > 0 && handle->height() > 0, c.bars)
          << name << " opacity " << handle->opacity();
    }
    EXPECT_EQ(sc->horizontal().hasView, c.bars);
    EXPECT_FLOAT_EQ(sc->horizontal().maximum, float(c.range.width()));
    EXPECT_FLOAT_EQ(sc->vertical().maximum, float(c.range.height()));
    // The input region covers the scroll content, over the picture.
    auto* region = p.page->pointerRegion();
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->contains(region->mapFromItem(frame, QPointF(frame->width() / 2, frame->height() / 2))));
    EXPECT_GT(region->z(), frame->z());
    if (!c.bars) continue;
    // Half-way along each bar: the picture moved by half the range, the model knows it.
    sc->jumpTo(float(c.range.width() / 2), float(c.range.height() / 2));
    EXPECT_TRUE(near_rect(p.in_canvas(frame), c.picture.translated(-c.range.width() / 2, -c.range.height() / 2)))
        << rect_text(p.in_canvas(frame));
    EXPECT_DOUBLE_EQ(p.ffi().canvasModel()->scrollX, c.range.width() / 2 / c.picture.width());
    EXPECT_DOUBLE_EQ(p.ffi().canvasModel()->scrollY, c.range.height() / 2 / c.picture.height());
  }
}

// Until the first picture the waiting display fills the whole canvas, whatever the peer's
// displays (unknown before the login, or known with no picture yet) and the view style.
TEST(SessionPageCanvas, TheWaitingDisplayFillsTheCanvasUntilThePicture) {
  for (const char* peer : {"locked", "still"}) {
    SCOPED_TRACE(peer);
    ShownPage p(peer);
    if (std::string(peer) == "still") {
      ASSERT_TRUE(process_until([&] { return !p.ffi().ffiModel()->pi.displays.empty(); }));
      for (const char* view : {"adaptive", "original"}) {
        SCOPED_TRACE(view);
        ASSERT_TRUE(p.style(view, "scrollbar"));
        ImageView* sc = p.page->canvas();
        ASSERT_EQ(sc->frames().size(), 1u);
        EXPECT_TRUE(near_rect(p.in_canvas(sc->frames().begin()->second.get()), QRectF(0, 0, 718, 450)))
            << rect_text(p.in_canvas(sc->frames().begin()->second.get()));
        EXPECT_FALSE(sc->scrollBars());
      }
    } else {
      // The login dialog is up: nothing is known of the peer's displays yet.
      ASSERT_TRUE(process_until([&] { return !p.ffi().dialogs().tags().isEmpty(); }));
      ASSERT_TRUE(p.ffi().ffiModel()->pi.displays.empty());
      ImageView* sc = p.page->canvas();
      ASSERT_EQ(sc->frames().size(), 1u);
      EXPECT_TRUE(near_rect(p.in_canvas(sc->frames().begin()->second.get()), QRectF(0, 0, 718, 450)))
          << rect_text(p.in_canvas(sc->frames().begin()->second.get()));
    }
    ui_core::testing::save_screenshot(p.t->view.get(), QStringLiteral("session/waiting-%1").arg(QLatin1String(peer)));
  }
}

// All displays of a peer side by side, as the peer places them, scaled together.
TEST(SessionPageCanvas, AllDisplaysLieSideBySideAsThePeerPlacesThem) {
  ShownPage p("two", -1);
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  p.ffi().ffiModel()->switchToNewDisplay(-1, QStringLiteral("two"));
  ASSERT_TRUE(p.wait(p.ffi().impl().sessionSwitchDisplay(p.ffi().session(), {0, 1})));
  ASSERT_TRUE(p.style("adaptive", "scrollbar"));
  ImageView* sc = p.page->canvas();
  ASSERT_TRUE(process_until([&] {
    return sc->frames().size() == 2 && p.ffi().imageModel()->source().frames(1) > 0;
  }));
  const double s = 718.0 / 1280, top = (450 - 360 * s) / 2;
  EXPECT_TRUE(near_rect(p.in_canvas(sc->frames().at(0).get()), {0, top, 640 * s, 360 * s}))
      << rect_text(p.in_canvas(sc->frames().at(0).get()));
  EXPECT_TRUE(near_rect(p.in_canvas(sc->frames().at(1).get()), {640 * s, top, 640 * s, 360 * s}))
      << rect_text(p.in_canvas(sc->frames().at(1).get()));
  for (int d : {0, 1}) EXPECT_EQ(sc->frames().at(d)->property("display").toInt(), d);
  // Back to one display: only its picture is left, filling the canvas's width.
  p.ffi().ffiModel()->switchToNewDisplay(1, QStringLiteral("two"));
  ASSERT_TRUE(p.style("original", "scrollbar"));
  ASSERT_TRUE(process_until([&] { return sc->frames().size() == 1; }));
  EXPECT_EQ(sc->frames().begin()->first, 1);
}

// The page's quality monitor: hidden until the session's "show-quality-monitor" toggle is
// on, then drawn over the picture 10 px from the image view's top and right edges.
TEST(SessionPageCanvas, TheQualityMonitorShowsOverThePictureWhileTheSessionsToggleIsOn) {
  ShownPage p("one");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  ASSERT_TRUE(p.page->qualityMonitor());
  QQuickItem* monitor = p.page->qualityMonitor()->item();
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->window(), p.t->view.get());
  EXPECT_FALSE(p.ffi().qualityMonitorModel()->show);
  EXPECT_EQ(monitor->width(), 0) << "nothing drawn while the toggle is off";
  ASSERT_TRUE(p.wait(p.ffi().impl().sessionToggleOption(p.ffi().session(), QStringLiteral("show-quality-monitor"))));
  ASSERT_TRUE(p.wait(p.ffi().qualityMonitorModel()->checkShowQualityMonitor()));
  ASSERT_TRUE(process_until([&] { return monitor->width() > 0 && monitor->height() > 0; }, std::chrono::seconds(5)));
  QQuickItem* view = p.page->view();
  const QRectF at(monitor->mapToItem(view, QPointF(0, 0)), monitor->size());
  EXPECT_NEAR(at.top(), 10, 0.5) << "below the tab bar, inside the border";
  EXPECT_NEAR(view->width() - at.right(), 10, 0.5);
  const QPointF inside = monitor->mapToScene(QPointF(monitor->width() / 2, monitor->height() / 2));
  EXPECT_TRUE(p.page->canvas()->content()->contains(p.page->canvas()->content()->mapFromScene(inside)))
      << "the monitor lies over the picture";
  ASSERT_TRUE(p.wait(p.ffi().impl().sessionToggleOption(p.ffi().session(), QStringLiteral("show-quality-monitor"))));
  ASSERT_TRUE(p.wait(p.ffi().qualityMonitorModel()->checkShowQualityMonitor()));
  EXPECT_TRUE(process_until([&] { return monitor->width() == 0; }, std::chrono::seconds(5)));
}

// The painted cursor: the peer's shape with its hot spot on the peer's cursor position,
// scaled with the picture when the session zooms the cursor, else at its own size; over
// the picture, the local cursor becomes the forbidden sign once the peer takes no input.
TEST(SessionPageCanvas, ThePeersCursorIsPaintedWithItsHotSpotOnItsPosition) {
  ShownPage p("shapes");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  ASSERT_TRUE(p.style("custom", "scrollauto", "50"));
  CursorPaint* painter = p.page->canvas()->cursorPaint();
  const QPointF at(39, 45);  // the picture's corner in the canvas
  // Painted only while the session shows the peer's cursor and the peer moved it.
  p.showRemoteCursor(false);
  ASSERT_TRUE(p.push(R"({"name":"cursor_position","x":"200","y":"100"})"));
  ASSERT_TRUE(process_until([&] { return p.ffi().cursorModel()->image().has_value(); }));
  process_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(painter->isVisible()) << "the toggle is off";
  p.showRemoteCursor(true);
  for (bool zoom : {false, true}) {
    p.page->canvas()->zoomCursor.set(zoom);
    for (QPointF pos : {QPointF(200, 100), QPointF(1000, 640)}) {
      SCOPED_TRACE(std::to_string(zoom) + " " + std::to_string(pos.x()));
      ASSERT_TRUE(p.push(R"({"name":"cursor_position","x":")" + std::to_string(int(pos.x())) + R"(","y":")" +
                         std::to_string(int(pos.y())) + R"("})"));
      // A cycling shape of its own size, its hot spot in its middle.
      QRectF want;
      bool placed = process_until([&] {
        ui_models::CursorModel& m = *p.ffi().cursorModel();
        if (!m.image() || m.hotx == 0 || m.x != pos.x()) return false;
        const QPointF corner = pos - QPointF(m.hotx, m.hoty);
        const QSizeF size(m.image()->size());
        // Zoomed, the painter works in picture pixels: its corner lies on a whole one.
        want = zoom ? QRectF(QPointF(std::trunc(corner.x() + at.x() / 0.5), std::trunc(corner.y() + at.y() / 0.5)) * 0.5,
                             size * 0.5)
                    : QRectF(at + corner * 0.5, size);
        return painter->isVisible() && painter->image().cacheKey() == m.image()->cacheKey() &&
               near_rect(p.in_canvas(painter), want);
      });
      EXPECT_TRUE(placed) << rect_text(p.in_canvas(painter)) << " want " << rect_text(want);
    }
  }
  EXPECT_GT(painter->z(), p.page->pointerRegion()->z());
  CursorRegion* region = p.page->canvas()->cursorRegion();
  p.page->canvas()->cursorOverImage.set(true);
  // The peer moved its cursor last: the painted one stands for it, the local one is hidden.
  EXPECT_TRUE(p.page->canvas()->remoteCursorMoved.value());
  EXPECT_EQ(region->choice(), CursorChoice::hidden);
  // The local pointer moved since: the peer's shape is the local cursor, none painted.
  (*ui_core::RemoteCursorMovedState.find(p.t->w->registry(), "shapes"))->set(false);
  EXPECT_EQ(region->choice(), CursorChoice::custom);
  EXPECT_FALSE(p.page->canvas()->cursorPainted.value());
  EXPECT_EQ(region->cursor().shape(), Qt::BitmapCursor);
  ASSERT_TRUE(p.push(R"({"name":"permission","keyboard":"false"})"));
  EXPECT_TRUE(process_until([&] { return region->choice() == CursorChoice::forbidden; }));
  EXPECT_EQ(region->cursor().shape(), Qt::BitmapCursor);
  // The forbidden sign's image at the desktop cursor scale: the zoomed cursor follows the
  // picture's 0.5.
  EXPECT_DOUBLE_EQ(p.page->canvas()->cursorScale(), 0.5);
  EXPECT_EQ(region->cursor().pixmap().size(), ui_models::preForbiddenCursor().raster.size() / 2);
}

// The window-move coordinates of a tab showing the peer's second display: the displays
// where the peer has them, the cursor at the peer's point under the canvas's origin; none
// while the window's frame cannot be read.
TEST(SessionPageCanvas, TheWindowsCoordinatesNameTheDisplaysWhereThePeerHasThem) {
  ShownPage p("two");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  p.ffi().ffiModel()->switchToNewDisplay(1, QStringLiteral("two"));
  ASSERT_TRUE(p.wait(p.ffi().impl().sessionSwitchDisplay(p.ffi().session(), {1})));
  ASSERT_TRUE(p.style("adaptive", "scrollauto"));
  const QJsonValue text = p.page->remoteWindowCoords(5, QRectF(10, 20, 720, 480));
  ASSERT_TRUE(text.isString());
  auto coords = ui_models::RemoteWindowCoords::fromJson(text.toString().toStdString());
  ASSERT_TRUE(coords) << coords.error().message;
  EXPECT_EQ(coords->remoteRect, (ui_models::CoordsRect{640, 0, 640, 360}));
  EXPECT_EQ(coords->windowRect, (ui_models::CoordsRect{10, 20, 720, 480}));
  const ui_models::CanvasModel& c = *p.ffi().canvasModel();
  const ui_models::CursorModel& m = *p.ffi().cursorModel();
  EXPECT_DOUBLE_EQ(coords->cursor.offset_x, -c.x / c.scale + m.displayOriginX);
  EXPECT_DOUBLE_EQ(coords->cursor.offset_y, -c.y / c.scale + m.displayOriginY);
  EXPECT_TRUE(p.page->remoteWindowCoords(5, std::nullopt).isNull());
}

// Every scene drawn, light and dark, for a person to look at (with QUILLON_UI_SCREENSHOTS
// set, as session/<theme>/<scene>.png); each grab is checked where it can be told apart:
// the pattern's red corner inside the picture, each cursor's colour under its painter.
struct SceneCheck {
  QImage grab;
  QQuickWindow* view;
  QColor at(QQuickItem* item, QPointF p) const {
    const QPointF s = item->mapToScene(p) * view->effectiveDevicePixelRatio();
    return grab.pixelColor(s.toPoint());
  }
};

// Kept for a person when QUILLON_UI_SCREENSHOTS names a directory.
void keep_shot(const SceneCheck& check, const QString& name) {
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLON_UI_SCREENSHOTS"));
  if (dir.isEmpty()) return;
  QDir().mkpath(QFileInfo(dir + "/" + name).path());
  EXPECT_TRUE(check.grab.save(dir + "/" + name + ".png")) << name.toStdString();
}

// The window grabbed once two frames were drawn after the change, the second complete.
SceneCheck settle(ShownPage& p) {
  int swapped = 0;
  QQuickWindow* view = p.t->view.get();
  auto c = QObject::connect(view, &QQuickWindow::frameSwapped, [&] {
    if (++swapped < 2) view->update();
  });
  p.t->view->update();
  process_until([&] { return swapped >= 2; }, std::chrono::seconds(5));
  QObject::disconnect(c);
  return SceneCheck{p.t->view->grabWindow(), p.t->view.get()};
}

bool reddish(QColor c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; }

TEST(SessionPageShots, EveryViewStyleAndCursorAsDrawnLightAndDark) {
  for (const auto& [classic, theme] : {std::pair{false, "light"}, {false, "dark"}, {true, "light"}, {true, "dark"}}) {
    SCOPED_TRACE(std::string(classic ? "classic " : "product ") + theme);
    const QString dir = QStringLiteral("remote/%1-%2/").arg(classic ? "classic" : "product", theme);
    {
      ShownPage p("still", 0, theme, {}, classic);
      const QString tag = p.ffi().session().toString(QUuid::WithoutBraces) + "-waiting-for-image";
      ASSERT_TRUE(process_until([&] { return p.ffi().dialogs().find(tag) != nullptr; }));
      // Its entry made and played in.
      ASSERT_TRUE(process_until([&] {
        p.t->view->update();
        for (QQuickItem* i : ui_core::testing::all_items(p.t->view->contentItem()))
          if (i->objectName() == QLatin1String("mask") && i->opacity() == 1) return true;
        return false;
      }));
      const SceneCheck check = settle(p);
      ASSERT_EQ(p.page->canvas()->frames().size(), 1u);
      EXPECT_TRUE(p.page->canvas()->frames().begin()->second->property("waiting").toBool());
      keep_shot(check, dir + "waiting-for-image");
    }
    {
      ShownPage p("one", 0, theme, {}, classic);
      ASSERT_TRUE(process_until([&] { return p.shown(); }));
      struct Scene {
        const char* name;
        const char* view;
        const char* scroll;
        const char* percent;
      } scenes[] = {{"adaptive", "adaptive", "scrollauto", "100"},
                    {"original-scroll-bars", "original", "scrollbar", "100"},
                    {"custom-50", "custom", "scrollbar", "50"},
                    {"custom-200-scroll-bars", "custom", "scrolledge", "200"}};
      for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        ASSERT_TRUE(p.style(scene.view, scene.scroll, scene.percent));
        QQuickItem* frame = p.page->canvas()->frames().at(0).get();
        const double s = p.ffi().canvasModel()->scale;
        const SceneCheck check = settle(p);
        // The red block's corner (12, 12 of the picture) where the picture lies.
        EXPECT_TRUE(reddish(check.at(frame, QPointF(12, 12) * s))) << check.at(frame, QPointF(12, 12) * s).name().toStdString();
        keep_shot(check, dir + scene.name);
      }
      // The built-in cursors: the default while the peer's shape is unknown, the forbidden
      // sign while the peer takes no input.
      ASSERT_TRUE(p.style("adaptive", "scrollauto"));
      ASSERT_TRUE(p.push(R"({"name":"cursor_position","x":"640","y":"360"})"));
      ASSERT_TRUE(p.push(R"({"name":"cursor_id","id":"not-kept"})"));
      p.showRemoteCursor(true);
      CursorPaint* painter = p.page->canvas()->cursorPaint();
      ASSERT_TRUE(process_until([&] {
        return painter->isVisible() && painter->image().cacheKey() == ui_models::preDefaultCursor().raster.cacheKey();
      }));
      SceneCheck check = settle(p);
      const QColor disc = check.at(painter, QPointF(painter->width() / 2, painter->height() / 2));
      EXPECT_GT(disc.blue(), disc.red() + 60) << disc.name().toStdString();
      keep_shot(check, dir + "cursor-default");
      // Without input to the peer, the local cursor over the picture is the no-entry sign
      // (the grab of a window has no mouse cursor: its own image is kept).
      CursorRegion* region = p.page->canvas()->cursorRegion();
      p.page->canvas()->cursorOverImage.set(true);
      ASSERT_TRUE(p.push(R"({"name":"permission","keyboard":"false"})"));
      ASSERT_TRUE(process_until([&] { return region->choice() == CursorChoice::forbidden; }));
      const QImage sign = region->cursor().pixmap().toImage();
      bool red = false;
      for (int y = 0; y < sign.height(); ++y)
        for (int x = 0; x < sign.width(); ++x) red = red || reddish(sign.pixelColor(x, y));
      EXPECT_TRUE(red) << "no red of the no-entry sign in the cursor";
      keep_shot(SceneCheck{sign, p.t->view.get()}, dir + "cursor-forbidden");
    }
    {
      ShownPage p("two", -1, theme, {}, classic);
      ASSERT_TRUE(process_until([&] { return p.shown(); }));
      p.ffi().ffiModel()->switchToNewDisplay(-1, QStringLiteral("two"));
      ASSERT_TRUE(p.wait(p.ffi().impl().sessionSwitchDisplay(p.ffi().session(), {0, 1})));
      ASSERT_TRUE(p.style("adaptive", "scrollbar"));
      ASSERT_TRUE(process_until([&] { return p.ffi().imageModel()->source().frames(1) > 0; }));
      const SceneCheck check = settle(p);
      const double s = p.ffi().canvasModel()->scale;
      for (int d : {0, 1}) EXPECT_TRUE(reddish(check.at(p.page->canvas()->frames().at(d).get(), QPointF(12, 12) * s))) << d;
      keep_shot(check, dir + "all-displays");
      // Merged at half their size.
      ASSERT_TRUE(p.style("custom", "scrollbar", "50"));
      const SceneCheck half = settle(p);
      for (int d : {0, 1}) EXPECT_TRUE(reddish(half.at(p.page->canvas()->frames().at(d).get(), QPointF(12, 12) * 0.5))) << d;
      keep_shot(half, dir + "merged-displays-half");
    }
    {
      ShownPage p("slow-shapes", 0, theme, {}, classic);
      ASSERT_TRUE(process_until([&] { return p.shown(); }));
      ASSERT_TRUE(p.style("adaptive", "scrollauto"));
      ASSERT_TRUE(p.push(R"({"name":"cursor_position","x":"640","y":"360"})"));
      p.showRemoteCursor(true);
      // The loopback shapes' colours, one a step.
      const QColor colours[] = {QColor(230, 40, 40), QColor(40, 160, 60), QColor(40, 90, 230)};
      CursorPaint* painter = p.page->canvas()->cursorPaint();
      for (int step : {1, 2, 0}) {
        SCOPED_TRACE(step);
        const QString id = QStringLiteral("loopback-shape-%1").arg(step);
        ASSERT_TRUE(process_until([&] {
          ui_models::CursorModel& m = *p.ffi().cursorModel();
          return m.id == id && m.image() && painter->image().cacheKey() == m.image()->cacheKey() && painter->isVisible();
        }));
        const SceneCheck check = settle(p);
        const QColor c = check.at(painter, QPointF(painter->width() / 2, painter->height() / 2));
        EXPECT_LT(std::abs(c.red() - colours[step].red()) + std::abs(c.green() - colours[step].green()) +
                      std::abs(c.blue() - colours[step].blue()),
                  30)
            << c.name().toStdString();
        keep_shot(check, dir + "cursor-shape-" + QString::number(step));
      }
    }
  }
}


// The newest open dialog content of type T; null when none.
template <class T>
T* shown_content(ui_core::OverlayDialogManager& m) {
  return ui_core::testing::open_dialog_content<T>(m, std::chrono::seconds(0));
}

// "Connecting..." shows from the window's first frame on; by the session's first picture
// it is gone (the peer's answer replaces it with the box that waits for the picture, which
// goes with the picture).
TEST(SessionPageConnecting, ConnectingIsGoneAtTheFirstPicture) {
  ShownPage p("one");
  // On a loaded machine the picture can come before the window's next frame, and then
  // "Connecting..." is never shown; either way none may stay, nor come after the picture.
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  process_until([&] { return std::chrono::steady_clock::now() >= settled; });
  EXPECT_TRUE(process_until([&] {
    for (const QString& tag : p.ffi().dialogs().tags())
      if (!p.ffi().dialogs().find(tag)->closing()) return false;
    return true;
  }));
  EXPECT_FALSE(shown_content<ui_core::LoadingModel>(p.ffi().dialogs()));
}

// The pointer's hover over the picture is the page's entry and exit: the host's system
// keys pass on over it and stop outside, and the page knows where the pointer is.
TEST(SessionPageConnecting, ThePointerEntersAndLeavesThePicture) {
  ShownPage p("one");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  ui_models::PointerRegion* region = p.page->pointerRegion();
  ASSERT_TRUE(region);
  QQuickWindow* window = p.t->view.get();
  auto move = [&](QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, at, window->mapToGlobal(at), Qt::NoButton, {}, {});
    QCoreApplication::sendEvent(window, &e);
  };
  auto told = [&](const char* stopped) {
    int n = 0;
    for (const auto& e : p.core->calls().entries())
      n += e.op == "host_stop_system_key_propagate" && e.args.find(stopped) != std::string::npos;
    return n;
  };
  move(region->mapToScene(QPointF(region->width() / 2, region->height() / 2)).toPoint());
  EXPECT_TRUE(process_until([&] { return p.page->cursorOverImage().value(); }));
  EXPECT_EQ(told("stopped=false"), 1);
  // The window's border, outside the canvas.
  move(QPoint(0, 5));
  EXPECT_TRUE(process_until([&] { return !p.page->cursorOverImage().value(); }));
  EXPECT_EQ(told("stopped=true"), 1);
}

// A tab that attaches to a session the core does not have: the error box replaces
// "Connecting..." and stays; its Close closes the tab.
TEST(SessionPageConnecting, ARefusedAttachShowsTheErrorBoxAndCloseClosesTheTab) {
  ShownPage p("one", 0, nullptr, QJsonObject{{"tab_window_id", 9}, {"displays", QJsonArray{0}}});
  ui_core::MessageBoxModel* box = nullptr;
  ASSERT_TRUE(process_until([&] { return (box = shown_content<ui_core::MessageBoxModel>(p.ffi().dialogs())) != nullptr; }));
  EXPECT_FALSE(shown_content<ui_core::LoadingModel>(p.ffi().dialogs()));
  EXPECT_EQ(box->title, "Connection Error");
  EXPECT_EQ(box->text, "Failed to connect");
  QTest::qWait(300);
  ASSERT_EQ(shown_content<ui_core::MessageBoxModel>(p.ffi().dialogs()), box) << "it stays";
  // Pressed in the view, as a person would.
  QQuickItem* button = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* i : ui_core::testing::all_items(p.t->view->contentItem()))
      if (i->isVisible() && i->property("text").toString() == QLatin1String("Close") && i->width() > 0) button = i;
    return button != nullptr;
  }));
  ui_core::testing::click_item(p.t->view.get(), button);
  EXPECT_TRUE(process_until([&] { return p.t->w->tabs()->length() == 0; }));
}

}  // namespace
}  // namespace ui_remote

namespace ui_remote {
namespace {

// The test picture's two markers of a display of that size, in its own pixels: a point
// of the red block's top-left corner (beside the "R" in its middle) and the middle of the
// white block in the opposite corner.
struct Markers {
  QPointF red, white;
};
Markers markers_of(QSizeF display) {
  const double edge = std::max(24.0, std::min(display.width(), display.height()) / 6);
  return {QPointF(8 + edge / 6, 8 + edge / 6), QPointF(display.width() - 8 - edge / 2, display.height() - 8 - edge / 2)};
}

bool whitish(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }

// Every marker of every display the image view placed, looked for in grabs of the window
// at the start and (in scroll views) at the end of the scroll range: each one must show
// its colour at least once, where the placed rectangle puts it, and never the wrong one.
void expect_markers_where_placed(ShownPage& p, const std::string& what) {
  ImageView& v = *p.page->canvas();
  const ImageLayout placed = v.placed();
  ASSERT_FALSE(placed.empty) << what;
  const ui_models::PeerInfo& pi = p.ffi().ffiModel()->pi;
  std::map<std::pair<int, bool>, int> seen;  // (display, white) → matching grabs
  std::vector<QPointF> ends{QPointF(0, 0)};
  if (placed.scrollView) ends.emplace_back(v.horizontal().maximum, v.vertical().maximum);
  // Each picture smoothed as the layout says (the view's samplings run in the same order).
  for (const PlacedImage& image : placed.images) {
    auto* frame = v.frames().at(image.display)->findChild<bridge::FrameView*>(QStringLiteral("frameView"));
    ASSERT_TRUE(frame) << what;
    EXPECT_EQ(int(frame->sampling()), int(image.sampling)) << what << " display " << image.display;
  }
  for (QPointF end : ends) {
    v.jumpTo(float(end.x()), float(end.y()));
    const SceneCheck check = settle(p);
    // Away from the bars (12 wide) laid over the view's edges.
    const QRectF open = QRectF(QPointF(0, 0), v.item()->size()).adjusted(0, 0, -14, -14);
    for (const PlacedImage& image : placed.images) {
      ASSERT_GE(image.display, 0);
      ASSERT_LT(image.display, pi.displaysCount());
      const ui_models::Display& d = pi.displays[std::size_t(image.display)];
      const double k = image.rect.width() / d.width;
      const Markers m = markers_of(QSizeF(d.width, d.height));
      for (bool white : {false, true}) {
        const QPointF at = placed.blank + image.rect.topLeft() + (white ? m.white : m.red) * k;
        if (!open.contains(v.content()->mapToItem(v.item(), at))) continue;
        const QColor c = check.at(v.content(), at);
        EXPECT_TRUE(white ? whitish(c) : reddish(c))
            << what << " display " << image.display << (white ? " white" : " red") << " at " << at.x() << ","
            << at.y() << " is " << c.name().toStdString();
        ++seen[{image.display, white}];
      }
    }
  }
  for (const PlacedImage& image : placed.images)
    for (bool white : {false, true})
      EXPECT_GT((seen[{image.display, white}]), 0)
          << what << " display " << image.display << (white ? " white" : " red") << " never in view";
}

// Each view style, with and without scroll bars, by lent frames and by the pixel-buffer
// texture: both markers where the layout put the picture.
TEST(ImageViewMarkers, BothMarkersLieWhereTheLayoutPutsThePictureInEveryStyleAndPath) {
  ShownPage p("one");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  const struct {
    const char* view;
    const char* scroll;
    const char* percent;
    bool bars;
  } styles[] = {{"adaptive", "scrollbar", "100", false},  {"original", "scrollbar", "100", true},
                {"original", "scrolledge", "100", true}, {"custom", "scrollbar", "50", false},
                {"custom", "scrolledge", "200", true},   {"custom", "scrollauto", "30", false}};
  for (bool texture : {false, true}) {
    if (texture) {
      p.ffi().imageModel()->setUseTextureRender(true);
      p.ffi().textureModel()->updateCurrentDisplay(0);
      const std::uint64_t before = p.ffi().imageModel()->source().frames(0);
      ASSERT_TRUE(process_until([&] {
        const bridge::FrameSource& s = p.ffi().imageModel()->source();
        return s.path(0) == bridge::FramePath::PixelBuffer && s.frames(0) > before + 1;
      }));
    } else {
      EXPECT_EQ(p.ffi().imageModel()->source().path(0), bridge::FramePath::Pixels);
    }
    for (const auto& s : styles) {
      const std::string what = std::string(texture ? "texture " : "frames ") + s.view + " " + s.scroll + " " + s.percent;
      SCOPED_TRACE(what);
      ASSERT_TRUE(p.style(s.view, s.scroll, s.percent));
      ASSERT_TRUE(process_until([&] { return !p.page->canvas()->placed().empty; }));
      EXPECT_EQ(p.page->canvas()->placed().texture, texture);
      EXPECT_EQ(p.page->canvas()->placed().scrollView, s.bars);
      expect_markers_where_placed(p, what);
    }
  }
}

// Two displays shown together at half scale: each display's two markers.
TEST(ImageViewMarkers, TwoMergedDisplaysAtHalfScaleShowTheirMarkersSideBySide) {
  ShownPage p("two", -1);
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  p.ffi().ffiModel()->switchToNewDisplay(-1, QStringLiteral("two"));
  ASSERT_TRUE(p.wait(p.ffi().impl().sessionSwitchDisplay(p.ffi().session(), {0, 1})));
  ASSERT_TRUE(p.style("custom", "scrollbar", "50"));
  ASSERT_TRUE(process_until([&] {
    return p.page->canvas()->placed().images.size() == 2 && p.ffi().imageModel()->source().frames(1) > 0;
  }));
  const ImageLayout& placed = p.page->canvas()->placed();
  EXPECT_TRUE(placed.texture);
  EXPECT_DOUBLE_EQ(placed.images[1].rect.left() - placed.images[0].rect.left(), 320);
  EXPECT_EQ(placed.images[0].rect.size(), QSizeF(320, 180));
  expect_markers_where_placed(p, "two at 0.5");
}

// The window's pixels at both markers of display 0 where the layout put it, and the
// texture's own pixels read back from GL, show the test picture.
void expect_gpu_markers(ShownPage& p) {
  bridge::GpuTexture* texture = p.ffi().imageModel()->source().gpuTexture(0);
  ASSERT_TRUE(texture);
  const QImage held = texture->read_back();
  ASSERT_EQ(held.size(), QSize(1280, 720));
  const Markers m = markers_of(QSizeF(held.size()));
  EXPECT_TRUE(reddish(held.pixelColor(m.red.toPoint())));
  EXPECT_TRUE(whitish(held.pixelColor(m.white.toPoint())));
  expect_markers_where_placed(p, "GPU texture");
  keep_shot(settle(p), QStringLiteral("remote/gpu-texture"));
}

// Where the windows draw with OpenGL (the virtual display's software GL), the process's
// GPU texture renderer reaches the session: when the core says it draws display 0 on the
// GPU, the display gets a GPU texture the core draws into, the window shows both markers
// where the layout put the picture, and when the page goes the core is told to stop
// drawing into it before its sink goes.
TEST(ImageViewMarkers, OnTheGpuTextureTheCoreDrawsIntoTheMarkersShowAndItGoesWithThePage) {
  if (!qEnvironmentVariableIsSet("QUILLON_UI_ON_DISPLAY")) GTEST_SKIP() << "GL windows on a display only";
  ui_core::testing::gui_app();
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  auto desktop = std::make_unique<ui_core::DesktopServices>();
  desktop->start_gpu_textures();
  ASSERT_TRUE(desktop->gpu_textures) << "no GPU texture renderer on this display";
  EXPECT_TRUE(ui_abi::TextureSinks::process().gpu_available());
  std::uintptr_t handle = 0;
  {
    ShownPage p("one", 0, nullptr, {}, false, desktop->services().gpu_textures);
    ASSERT_TRUE(process_until([&] { return p.shown(); }));
    ASSERT_TRUE(p.style("adaptive", "scrollbar"));
    // Drawn through the pixel buffer first, as the session's texture setting says.
    p.ffi().imageModel()->setUseTextureRender(true);
    p.ffi().textureModel()->updateCurrentDisplay(0);
    const bridge::FrameSource& source = p.ffi().imageModel()->source();
    ASSERT_TRUE(process_until([&] { return source.path(0) == bridge::FramePath::PixelBuffer; }));
    // The core draws the display on the GPU from now on; the report of a frame it drew
    // into the pixel buffer just before comes after that.
    ASSERT_TRUE(p.push_texture(0, true));
    ASSERT_TRUE(p.push_texture(0, false));
    ASSERT_TRUE(process_until([&] { return source.path(0) == bridge::FramePath::Gpu; }))
        << "the session has no GPU texture";
    handle = source.handle(0);
    ASSERT_NE(handle, 0u);
    const std::uint64_t at = source.frames(0);
    ASSERT_TRUE(process_until([&] { return source.frames(0) > at + 2; })) << "the core draws no frame into it";
    const ui_models::TextureControl& c = p.ffi().textureModel()->controls().at(0);
    EXPECT_TRUE(c.isGpuTexture);
    EXPECT_EQ(c.textureId, static_cast<std::int64_t>(handle));
    auto* frame = p.page->canvas()->frames().at(0)->findChild<bridge::FrameView*>(QStringLiteral("frameView"));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pathName(), "GPU texture");
    const std::string h = std::to_string(handle);
    EXPECT_EQ(p.registered(true, 0), std::vector<std::string>{h});
    EXPECT_TRUE(sink->contains("create gpu texture: peerId: one display:0, textureId:" + h + ", output:" + h));
    expect_gpu_markers(p);
    auto closed = p.page->close();
    ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
    // Told to stop with handle 0, then the sink went.
    EXPECT_EQ(p.registered(true, 0), (std::vector<std::string>{h, "0"}));
    const std::uint8_t pixel[4] = {};
    EXPECT_FALSE(ui_abi::TextureSinks::process().draw(handle, pixel, 1, 1));
    EXPECT_TRUE(sink->contains("destroy gpu texture: peerId: one display:0, textureId:" + h + ", output:" + h));
    p.page.reset();
  }
  // After the last window: the core is told GPU textures are gone.
  desktop.reset();
  EXPECT_FALSE(ui_abi::TextureSinks::process().gpu_available());
  jvq_common::log::install_sink(nullptr, true);
}

// Without the renderer (no GL windows, as offscreen) the core is told there are no GPU
// textures, and its saying it draws a display on the GPU is refused: the display stays on
// its pixel buffer, still drawn, and no GPU texture is registered.
TEST(SessionPageTextures, WithoutTheGpuRendererTheDisplayStaysOnItsPixelBufferAndNoGpuTextureIsMade) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    ShownPage p("one");
    ASSERT_TRUE(process_until([&] { return p.shown(); }));
    EXPECT_FALSE(p.ffi().impl().mainHasGpuTextureRender());
    p.ffi().imageModel()->setUseTextureRender(true);
    p.ffi().textureModel()->updateCurrentDisplay(0);
    const bridge::FrameSource& source = p.ffi().imageModel()->source();
    ASSERT_TRUE(process_until([&] { return source.path(0) == bridge::FramePath::PixelBuffer; }));
    const std::uintptr_t handle = source.handle(0);
    ASSERT_TRUE(p.push_texture(0, true));
    ASSERT_TRUE(process_until([&] { return sink->contains("the gpuTexture is not supported."); }));
    const std::uint64_t at = source.frames(0);
    ASSERT_TRUE(process_until([&] { return source.frames(0) > at + 2; }));
    EXPECT_EQ(source.path(0), bridge::FramePath::PixelBuffer);
    EXPECT_EQ(source.handle(0), handle);
    EXPECT_FALSE(p.ffi().textureModel()->controls().at(0).isGpuTexture);
    EXPECT_TRUE(p.registered(true, 0).empty());
    EXPECT_EQ(p.registered(false, 0), std::vector<std::string>{std::to_string(handle)});
    EXPECT_FALSE(sink->contains("create gpu texture"));
  }
  jvq_common::log::install_sink(nullptr, true);
}

}  // namespace
}  // namespace ui_remote

namespace ui_remote {
namespace {

// A session's page that goes leaves the peer's desktop preview: its last picture, at the
// preview's scale, with both markers in it. A page that never had a picture leaves none.
TEST(ImageViewPreview, APageThatGoesLeavesItsLastPictureAsThePeersPreview) {
  ShownPage p("one");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  ASSERT_TRUE(p.style("adaptive", "scrollauto"));
  const std::filesystem::path dir = ui_core::DesktopPreviews::directory();
  EXPECT_TRUE(dir.string().starts_with(p.home.path().string())) << dir;
  QString why;
  EXPECT_FALSE(p.page->canvas()->capture()->snapshot(&why).isNull()) << why.toStdString();
  auto closed = p.page->close();
  ASSERT_TRUE(p.wait(closed));
  p.page.reset();
  ui_core::PreviewLoad got;
  ASSERT_TRUE(process_until([&] {
    got = ui_core::DesktopPreviews::load_now(dir, QStringLiteral("one"));
    return !got.image.isNull();
  }, std::chrono::seconds(10))) << got.failure.toStdString();
  // The 718 × 450 view at the preview scale (it fits 960 × 600 already).
  EXPECT_EQ(got.image.size(), QSize(718, 450));
  const double s = 718.0 / 1280, top = std::trunc((450 - 720 * s) / 2 / s) * s;
  const Markers m = markers_of(QSizeF(1280, 720));
  EXPECT_TRUE(reddish(got.image.pixelColor((m.red * s + QPointF(0, top)).toPoint())));
  EXPECT_TRUE(whitish(got.image.pixelColor((m.white * s + QPointF(0, top)).toPoint())));

  ShownPage waiting("still");
  ASSERT_TRUE(process_until([&] { return !waiting.ffi().ffiModel()->pi.displays.empty(); }));
  auto gone = waiting.page->close();
  ASSERT_TRUE(waiting.wait(gone));
  waiting.page.reset();
  (void)process_until([] { return false; }, std::chrono::seconds(1));  // a save would be done by then
  EXPECT_TRUE(ui_core::DesktopPreviews::load_now(ui_core::DesktopPreviews::directory(), QStringLiteral("still"))
                  .image.isNull());
}

}  // namespace
}  // namespace ui_remote

namespace ui_remote {
namespace {

// With all displays of a Linux peer shown, the local cursor's scale follows the display
// under the pointer; the pointer over the picture is the view's to tell.
TEST(ImageViewCursor, OverALinuxPeersDisplaysTheCursorScaleFollowsTheDisplayUnderThePointer) {
  ShownPage p("two", -1);
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  p.ffi().ffiModel()->switchToNewDisplay(-1, QStringLiteral("two"));
  ASSERT_TRUE(p.wait(p.ffi().impl().sessionSwitchDisplay(p.ffi().session(), {0, 1})));
  ASSERT_TRUE(p.style("custom", "scrollbar", "50"));
  ImageView& v = *p.page->canvas();
  ASSERT_TRUE(process_until([&] { return v.placed().images.size() == 2; }));
  ui_models::PeerInfo& pi = p.ffi().ffiModel()->pi;
  pi.platform = QStringLiteral("Linux");
  pi.displays[1].scale = 2;
  v.layout();
  auto hover = [&](QEvent::Type type, const PlacedImage& over) {
    const QPointF at = v.content()->mapToItem(v.pointerRegion(), v.placed().blank + over.rect.center());
    QHoverEvent e(type, at, v.pointerRegion()->mapToGlobal(at), at);
    QCoreApplication::sendEvent(v.pointerRegion(), &e);
  };
  const double r = ui_models::usablePixelRatio(p.t->view->effectiveDevicePixelRatio());
  EXPECT_FALSE(v.cursorOverImage.value());
  hover(QEvent::HoverEnter, v.placed().images[1]);
  EXPECT_TRUE(v.cursorOverImage.value());
  EXPECT_DOUBLE_EQ(v.cursorScale(), 1 / 2.0 / r);
  EXPECT_EQ(v.cursorRegion()->choice(), CursorChoice::custom);
  hover(QEvent::HoverMove, v.placed().images[0]);
  EXPECT_DOUBLE_EQ(v.cursorScale(), 1 / r);
  // Zoomed: the picture's scale over the hovered display's.
  v.zoomCursor.set(true);
  hover(QEvent::HoverMove, v.placed().images[1]);
  EXPECT_DOUBLE_EQ(v.cursorScale(), 0.5 / 2);
  hover(QEvent::HoverLeave, v.placed().images[1]);
  EXPECT_FALSE(v.cursorOverImage.value());
  EXPECT_EQ(v.cursorRegion()->choice(), CursorChoice::none);
}

// A current display the peer does not have: the view is empty, no waiting display either.
TEST(ImageViewCursor, ADisplayThePeerDoesNotHaveShowsNothing) {
  ShownPage p("one");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  ImageView& v = *p.page->canvas();
  ASSERT_EQ(v.frames().size(), 1u);
  p.ffi().ffiModel()->pi.currentDisplay = 3;
  v.layout();
  EXPECT_FALSE(v.waiting());
  EXPECT_TRUE(v.placed().empty);
  EXPECT_TRUE(v.frames().empty());
  EXPECT_FALSE(v.cursorPaint()->isVisible());
}

}  // namespace
}  // namespace ui_remote
