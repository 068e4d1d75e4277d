// The canvas geometry of a session window: view styles, following the pointer, the edge
// band with the main window's pointer bump or the frame ticker, and the window-move
// document.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <cmath>

#include "ui_core/edge_scroll.hpp"
#include "session/session_window_fixture.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

struct CanvasModelWindow : testing::SessionWindow {
  CanvasModel& canvas = *ffi->canvasModel();
  // Displays of these sizes side by side, as a peer reports them.
  void displays(const std::vector<QSize>& sizes) {
    std::vector<Display> d;
    double x = 0;
    for (const QSize& s : sizes) {
      Display one;
      one.x = x;
      one.width = s.width();
      one.height = s.height();
      x += s.width();
      d.push_back(one);
    }
    ffi->ffiModel()->pi.displays = std::move(d);
  }
};

TEST(CanvasModel, ViewStylesScaleAndCentreThePicture) {
  struct Case {
    const char* name;
    QString style;
    double custom, ratio;
    bool fullScreen;
    std::vector<QSize> displays;
    double scale, x, y;
    bool overflow;
  };
  const QSize hd(1920, 1080);
  const Case cases[] = {
      {"adaptive fits the smaller side", "adaptive", 1, 1, false, {hd}, 0.5, 0, 30, false},
      {"original at ratio 2", "original", 1, 2, false, {hd}, 0.5, 0, 30, false},
      {"original at ratio 1 overflows", "original", 1, 1, false, {hd}, 1, -480, -240, true},
      {"custom 50 %", "custom", 0.5, 1, false, {hd}, 0.5, 0, 30, false},
      {"custom halved at ratio 2", "custom", 1, 2, false, {hd}, 0.5, 0, 30, false},
      {"a ratio of 0 counts as 1", "original", 1, 0, false, {hd}, 1, -480, -240, true},
      {"a ratio not finite counts as 1", "original", 1, NAN, false, {hd}, 1, -480, -240, true},
      {"no display known: 1080 x 720", "original", 1, 1, false, {}, 1, -60, -60, true},
      {"full screen: the whole window", "original", 1, 1, true, {QSize(962, 630)}, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    CanvasModelWindow w;
    w.displays(c.displays);
    // 2 px of border across, 28 px of tab bar and 2 px of border down.
    w.canvas.setWindow(QSizeF(962, 630), c.ratio, c.fullScreen);
    w.canvas.applyViewStyle(c.style, c.custom, false);
    EXPECT_DOUBLE_EQ(w.canvas.scale, c.scale) << c.name;
    EXPECT_DOUBLE_EQ(w.canvas.x, c.x) << c.name;
    EXPECT_DOUBLE_EQ(w.canvas.y, c.y) << c.name;
    EXPECT_EQ(w.canvas.imageOverflow, c.overflow) << c.name;
  }
}

TEST(CanvasModel, UpdateViewStyleReadsTheStyleAndTheCustomScaleOfTheSession) {
  CanvasModelWindow w;
  w.displays({QSize(1920, 1080)});
  w.canvas.setWindow(QSizeF(962, 630), 1, false);
  w.core.answers["sessionGetViewStyle"] = Value{std::string("custom")};
  w.core.answers["sessionGetUiOption"] = Value{std::string("25")};
  auto f = w.canvas.updateViewStyle(false);
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_DOUBLE_EQ(w.canvas.scale, 0.25);
  EXPECT_EQ(w.canvas.viewStyle.style, "custom");
  EXPECT_EQ(w.core.calls_of("sessionGetUiOption").at(0).text(1), "custom_scale_percent");

  // The same style again changes nothing; none leaves it as it is.
  w.core.answers["sessionGetViewStyle"] = Value{};
  f = w.canvas.updateViewStyle(false);
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_DOUBLE_EQ(w.canvas.scale, 0.25);

  // A custom scale that cannot be read counts as 1.
  w.core.answers["sessionGetViewStyle"] = Value{std::string("custom")};
  w.core.failures["sessionGetUiOption"] = "no such session";
  f = w.canvas.updateViewStyle(false);
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_DOUBLE_EQ(w.canvas.scale, 1);
}

TEST(CanvasModel, PictureFollowsThePointerOnlyWhenItOverflows) {
  CanvasModelWindow w;
  w.displays({QSize(1920, 1080)});
  w.canvas.setWindow(QSizeF(962, 630), 1, false);
  w.canvas.applyViewStyle("original", 1, false);
  w.canvas.moveDesktopMouse(960, 0);
  EXPECT_DOUBLE_EQ(w.canvas.x, 960 - 1920);
  EXPECT_DOUBLE_EQ(w.canvas.y, 0);
  w.canvas.moveDesktopMouse(0, 600);
  EXPECT_DOUBLE_EQ(w.canvas.x, 0);
  EXPECT_DOUBLE_EQ(w.canvas.y, 600 - 1080);

  CanvasModelWindow small;
  small.displays({QSize(400, 300)});
  small.canvas.setWindow(QSizeF(962, 630), 1, false);
  small.canvas.applyViewStyle("original", 1, false);
  const double x = small.canvas.x;
  small.canvas.moveDesktopMouse(960, 600);
  EXPECT_DOUBLE_EQ(small.canvas.x, x);
}

struct FakeViews : ScrollViews {
  Axis h{true, 0, 960, 960}, v{true, 0, 480, 600};
  Axis horizontal() const override { return h; }
  Axis vertical() const override { return v; }
  void jumpTo(float x, float y) override {
    h.position = x;
    v.position = y;
  }
};

struct FakeTicker : ui_core::FrameTicker {
  Tick tick;
  void start(Tick t) override { tick = std::move(t); }
  void stop() override { tick = nullptr; }
  bool running() const override { return static_cast<bool>(tick); }
};

TEST(CanvasModel, EdgeBandScrollsByItsDepthThroughTheBumpOrTheTicker) {
  struct Case {
    const char* name;
    float startX;
    QPointF pointer;
    bool bumpAnswer;
    std::optional<std::pair<int, int>> bump;  // asked of the main window
    float endX;
    bool ticking;
  };
  const Case cases[] = {
      {"30 px into the left band", 200, {30, 300}, true, std::pair(71, 0), 130, false},
      {"less than the band left to scroll", 20, {30, 300}, true, std::pair(21, 0), 0, false},
      {"right band", 0, {900, 300}, true, std::pair(-41, 0), 40, false},
      {"at the end: nothing to do", 960, {950, 300}, true, std::nullopt, 960, false},
      {"a refused bump goes to the ticker", 200, {30, 300}, false, std::pair(71, 0), 200, true},
  };
  for (const Case& c : cases) {
    // The page's views and ticker outlive the model.
    FakeViews views;
    FakeTicker ticker;
    CanvasModelWindow w;
    views.h.position = c.startX;
    w.canvas.setWindow(QSizeF(962, 630), 1, false);
    w.canvas.applyViewStyle("original", 1, false);
    w.canvas.setScrollViews(&views);
    w.canvas.initializeEdgeScrollFallback(ticker);
    std::optional<std::pair<int, int>> asked;
    w.canvas.bumpMouse = [&](int dx, int dy) {
      asked = std::pair(dx, dy);
      return QtFuture::makeReadyFuture(c.bumpAnswer);
    };
    w.canvas.rearmEdgeScroll();
    w.canvas.edgeScrollMouse(480, 300);  // deep inside: armed turns active
    EXPECT_FALSE(asked) << c.name;
    auto f = w.canvas.edgeScrollMouse(c.pointer.x(), c.pointer.y());
    ASSERT_TRUE(process_until([&] { return f.isFinished(); })) << c.name;
    EXPECT_EQ(asked, c.bump) << c.name;
    EXPECT_FLOAT_EQ(views.h.position, c.endX) << c.name;
    EXPECT_EQ(ticker.running(), c.ticking) << c.name;
    EXPECT_EQ(w.canvas.bumpMouseAvailable, c.bumpAnswer || !c.bump) << c.name;
    if (c.ticking) {
      // First frame starts the clock; 50 ms later a tenth of the delta per 60 Hz frame.
      ticker.tick(std::chrono::microseconds(0));
      ticker.tick(std::chrono::microseconds(50'000));
      EXPECT_NEAR(views.h.position, 200 - 70 * 0.1 * 3, 0.01) << c.name;
    }
  }
}

TEST(CanvasModel, ArmedEdgeScrollWaitsUntilThePointerWasDeepInside) {
  FakeViews views;
  CanvasModelWindow w;
  views.h.position = 200;
  int bumps = 0;
  w.canvas.setWindow(QSizeF(962, 630), 1, false);
  w.canvas.applyViewStyle("original", 1, false);
  w.canvas.setScrollViews(&views);
  w.canvas.bumpMouse = [&](int, int) {
    ++bumps;
    return QtFuture::makeReadyFuture(true);
  };
  w.canvas.edgeScrollMouse(30, 300);  // inactive
  w.canvas.rearmEdgeScroll();
  w.canvas.edgeScrollMouse(30, 300);  // armed, still in the band
  w.canvas.edgeScrollMouse(480, 50);  // inside across, in the top band
  EXPECT_EQ(bumps, 0);
  EXPECT_EQ(w.canvas.edgeScrollState, EdgeScrollState::armed);
  w.canvas.edgeScrollMouse(480, 300);
  EXPECT_EQ(w.canvas.edgeScrollState, EdgeScrollState::active);
  w.canvas.edgeScrollMouse(30, 300);
  EXPECT_EQ(bumps, 1);
}

TEST(CanvasModel, WindowMoveDocumentRoundTripsAndRefusesWhatItCannotUse) {
  RemoteWindowCoords c;
  c.windowRect = {10, 20, 800, 600};
  c.canvas = {-5, 3.5, 0.5, 0.25, 0, ScrollStyle::scrolledge, 798, 570};
  c.cursor = {100, 200};
  c.remoteRect = {0, 0, 1920, 1080};
  const std::string text = c.toJson();
  EXPECT_EQ(text,
            R"({"canvas":{"x":-5.0,"y":3.5,"scale":0.5,"scrollX":0.25,"scrollY":0.0,"scrollStyle":"scrolledge","size":{"w":798.0,"h":570.0}},"cursor":{"offset_x":100.0,"offset_y":200.0},"windowRect":{"l":10.0,"t":20.0,"w":800.0,"h":600.0},"remoteRect":{"l":0.0,"t":0.0,"w":1920.0,"h":1080.0}})");
  auto back = RemoteWindowCoords::fromJson(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->canvas, c.canvas);
  EXPECT_EQ(back->cursor, c.cursor);
  EXPECT_EQ(back->windowRect, c.windowRect);
  EXPECT_EQ(back->remoteRect, c.remoteRect);

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  auto other = RemoteWindowCoords::fromJson(replaced("scrolledge", "other"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->canvas.scrollStyle, ScrollStyle::scrollauto);

  RemoteWindowCoords nan = c;
  nan.canvas.x = NAN;
  const std::pair<const char*, std::string> bad[] = {
      {"an integer", replaced("\"x\":-5.0", "\"x\":0")},
      {"a missing key", replaced("\"offset_y\":200.0", "\"other\":1.0")},
      {"scale 0", replaced("\"scale\":0.5", "\"scale\":0.0")},
      {"negative scale", replaced("\"scale\":0.5", "\"scale\":-1.0")},
      {"negative size", replaced("\"w\":798.0", "\"w\":-1.0")},
      {"not finite, written as null", nan.toJson()},
      {"a huge number", replaced("\"x\":-5.0", "\"x\":1e999")},
      {"not an object", "[]"},
      {"cut short", text.substr(0, text.size() - 1)},
  };
  for (const auto& [name, doc] : bad) EXPECT_FALSE(RemoteWindowCoords::fromJson(doc)) << name;
}

TEST(CanvasModel, ScrollStyleNamesAndTheCanvasConfig) {
  EXPECT_EQ(scrollStyleFromString("scrollbar"), ScrollStyle::scrollbar);
  EXPECT_EQ(scrollStyleFromString("bogus").error(), "Unknown ScrollStyle string value: 'bogus'");

  CanvasModelWindow w;
  w.canvas.x = -480;
  w.canvas.scale = 1;
  auto f = w.canvas.setCanvasConfig(0, 12, 34.5);
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  const auto calls = w.core.calls_of("sessionSetUiOption");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text(1), "canvas");
  EXPECT_EQ(calls[0].text(2),
            R"({"xCursor":12.0,"yCursor":34.5,"xCanvas":-480.0,"yCanvas":0.0,"scale":1.0,"currentDisplay":0})");
}

}  // namespace
}  // namespace ui_models
