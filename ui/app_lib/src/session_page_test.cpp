// A session page over the stand-in core's loopback peer, offscreen: the textures its
// displays are drawn through, where the canvas puts each display's picture per view style,
// and the peer's cursor painted over it.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <cmath>

#include "core_standin/standin.hpp"
#include "bridge/call.hpp"
#include "session_canvas.hpp"
#include "session_page.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"


namespace ui_app {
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
    SessionPage page(*t.w, nullptr, QJsonObject{{"id", "two"}, {"display", -1}},
                     ui_core::WindowType::RemoteDesktop);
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
    {"id": "shapes", "displays": [{"width": 1280, "height": 720}], "cursors": 3, "cursor_interval_ms": 50}]})";

struct ShownPage {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<SessionPage> page;

  explicit ShownPage(const char* peer, int display = 0) {
    ui_core::testing::gui_app();
    auto scenario = core_standin::parse_scenario(kCanvasPeers);
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 5);
    EXPECT_TRUE(t->show());
    auto* area = qvariant_cast<QQuickItem*>(t->view->property("page"));
    EXPECT_TRUE(area);
    page = std::make_unique<SessionPage>(*t->w, area, QJsonObject{{"id", peer}, {"display", display}},
                                         ui_core::WindowType::RemoteDesktop);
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
  bool shown() {
    return ffi().imageModel()->hasImage() && ffi().imageModel()->source().frames(0) > 0 && !ffi().ffiModel()->pi.displays.empty();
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
  bool push(const std::string& event) {
    const QByteArray id = ffi().session().toRfc4122();
    using ui_abi::Value;
    return core->push_session(std::string(id.begin(), id.end()),
                              Value{ui_abi::Array{Value{std::int32_t{0}}, Value{event}}});
  }
};

bool near(const QRectF& a, const QRectF& b) {
  return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 && std::abs(a.width() - b.width()) < 0.01 &&
         std::abs(a.height() - b.height()) < 0.01;
}

std::string shown(const QRectF& r) {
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
      {"adaptive", "scrollbar", "100", {0, (450 - 720 * fit) / 2, 718, 720 * fit}, false, {0, 0}},
      {"original", "scrollbar", "100", {0, 0, 1280, 720}, true, {1280 - 718, 720 - 450}},
      {"original", "scrollauto", "100", {-281, -135, 1280, 720}, false, {0, 0}},
      {"custom", "scrollbar", "50", {39, 45, 640, 360}, false, {0, 0}},
      {"custom", "scrolledge", "200", {0, 0, 2560, 1440}, true, {2560 - 718, 1440 - 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.view) + " " + c.scroll + " " + c.percent);
    ASSERT_TRUE(p.style(c.view, c.scroll, c.percent));
    SessionCanvas* sc = p.page->canvas();
    ASSERT_EQ(sc->frames().size(), 1u);
    QQuickItem* frame = sc->frames().at(0).get();
    EXPECT_TRUE(process_until([&] { return near(p.in_canvas(frame), c.picture); }, std::chrono::seconds(5)))
        << shown(p.in_canvas(frame));
    EXPECT_EQ(sc->scrollBars(), c.bars);
    for (const char* name : {"horizontalScrollBar", "verticalScrollBar"}) {
      auto* bar = canvas->findChild<QQuickItem*>(QLatin1String(name));
      ASSERT_TRUE(bar) << name;
      EXPECT_EQ(bar->property("policy").toInt() == 2 /* always on */, c.bars) << name;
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
    EXPECT_TRUE(near(p.in_canvas(frame), c.picture.translated(-c.range.width() / 2, -c.range.height() / 2)))
        << shown(p.in_canvas(frame));
    EXPECT_DOUBLE_EQ(p.ffi().canvasModel()->scrollX, c.range.width() / 2 / c.picture.width());
    EXPECT_DOUBLE_EQ(p.ffi().canvasModel()->scrollY, c.range.height() / 2 / c.picture.height());
  }
}

// All displays of a peer side by side, as the peer places them, scaled together.
TEST(SessionPageCanvas, AllDisplaysLieSideBySideAsThePeerPlacesThem) {
  ShownPage p("two", -1);
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  p.ffi().ffiModel()->switchToNewDisplay(-1, QStringLiteral("two"));
  ASSERT_TRUE(p.wait(p.ffi().impl().sessionSwitchDisplay(p.ffi().session(), {0, 1})));
  ASSERT_TRUE(p.style("adaptive", "scrollbar"));
  SessionCanvas* sc = p.page->canvas();
  ASSERT_TRUE(process_until([&] {
    return sc->frames().size() == 2 && p.ffi().imageModel()->source().frames(1) > 0;
  }));
  const double s = 718.0 / 1280, top = (450 - 360 * s) / 2;
  EXPECT_TRUE(near(p.in_canvas(sc->frames().at(0).get()), {0, top, 640 * s, 360 * s}))
      << shown(p.in_canvas(sc->frames().at(0).get()));
  EXPECT_TRUE(near(p.in_canvas(sc->frames().at(1).get()), {640 * s, top, 640 * s, 360 * s}))
      << shown(p.in_canvas(sc->frames().at(1).get()));
  for (int d : {0, 1}) EXPECT_EQ(sc->frames().at(d)->property("display").toInt(), d);
  // Back to one display: only its picture is left, filling the canvas's width.
  p.ffi().ffiModel()->switchToNewDisplay(1, QStringLiteral("two"));
  ASSERT_TRUE(p.style("original", "scrollbar"));
  ASSERT_TRUE(process_until([&] { return sc->frames().size() == 1; }));
  EXPECT_EQ(sc->frames().begin()->first, 1);
}

// The cursor painter: the peer's shape with its hot spot on the peer's cursor position,
// scaled with the picture; the forbidden sign once the peer takes no input.
TEST(SessionPageCanvas, ThePeersCursorIsPaintedWithItsHotSpotOnItsPosition) {
  ShownPage p("shapes");
  ASSERT_TRUE(process_until([&] { return p.shown(); }));
  ASSERT_TRUE(p.style("custom", "scrollauto", "50"));
  CursorPainter* painter = p.page->canvas()->cursor();
  const QPointF at(39, 45);  // the picture's corner in the canvas
  for (QPointF pos : {QPointF(200, 100), QPointF(1000, 640)}) {
    ASSERT_TRUE(p.push(R"({"name":"cursor_position","x":")" + std::to_string(int(pos.x())) + R"(","y":")" +
                       std::to_string(int(pos.y())) + R"("})"));
    // A cycling shape of its own size, its hot spot in its middle.
    bool placed = process_until([&] {
      ui_models::CursorModel& m = *p.ffi().cursorModel();
      if (!m.image() || m.hotx == 0 || m.x != pos.x()) return false;
      const QRectF r = p.in_canvas(painter);
      return painter->isVisible() && painter->image().cacheKey() == m.image()->cacheKey() &&
             near(r, QRectF(at + (pos - QPointF(m.hotx, m.hoty)) * 0.5, QSizeF(m.image()->size()) * 0.5));
    });
    EXPECT_TRUE(placed) << shown(p.in_canvas(painter)) << " hot " << p.ffi().cursorModel()->hotx;
  }
  EXPECT_GT(painter->z(), p.page->pointerRegion()->z());
  ASSERT_TRUE(p.push(R"({"name":"permission","keyboard":"false"})"));
  EXPECT_TRUE(process_until([&] {
    return painter->image().cacheKey() == ui_models::preForbiddenCursor().raster.cacheKey();
  }));
}

}  // namespace
}  // namespace ui_app
