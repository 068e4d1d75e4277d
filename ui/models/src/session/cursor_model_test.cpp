// The peer's cursor in a session: which shapes are taken, how many are kept, the native
// cursor keys and their scales, restoring a shape from the core, and the built-in cursors.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <cmath>

#include "session/session_window_fixture.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

struct CursorModelWindow : testing::SessionWindow {
  CursorModel& cursor = *ffi->cursorModel();
  // A shape event as the dispatcher hands it over: the id made current first.
  void shape(const QString& id, std::int64_t w, std::int64_t h, std::size_t bytes, std::int64_t hx = 0,
             std::int64_t hy = 0) {
    cursor.id = id;
    cursor.updateCursorData({id, hx, hy, w, h, std::vector<std::uint8_t>(bytes, 0x80)});
  }
  void square(const QString& id, int side = 2) { shape(id, side, side, std::size_t(side) * side * 4); }
};

TEST(CursorModel, ShapesOutsideTheBoundsAreDropped) {
  struct Case {
    const char* name;
    std::int64_t w, h;
    std::size_t bytes;
    std::int64_t hx, hy;
    bool taken;
  };
  const Case cases[] = {
      {"1 x 1", 1, 1, 4, 0, 0, true},
      {"1024 x 1", 1024, 1, 4096, 1023, 0, true},
      {"width 0", 0, 4, 0, 0, 0, false},
      {"width 1025", 1025, 1, 4100, 0, 0, false},
      {"negative height", 4, -1, 0, 0, 0, false},
      {"bytes short", 4, 4, 63, 0, 0, false},
      {"bytes over", 4, 4, 65, 0, 0, false},
      {"hot spot on the right edge", 4, 4, 64, 4, 0, false},
      {"hot spot above", 4, 4, 64, 0, -1, false},
  };
  for (const Case& c : cases) {
    CursorModelWindow w;
    w.shape("7", c.w, c.h, c.bytes, c.hx, c.hy);
    EXPECT_EQ(w.cursor.shapes(), c.taken ? 1u : 0u) << c.name;
    EXPECT_EQ(w.cursor.currentData() != nullptr, c.taken) << c.name;
    EXPECT_EQ(w.cursor.image().has_value(), c.taken) << c.name;
  }
}

TEST(CursorModel, AShapeBecomesCurrentWithItsImageAndHotSpot) {
  CursorModelWindow w;
  w.shape("1", 4, 4, 64, 1, 2);
  ASSERT_NE(w.cursor.currentData(), nullptr);
  EXPECT_EQ(w.cursor.currentData()->id, "1");
  EXPECT_EQ(w.cursor.image()->size(), QSize(4, 4));
  EXPECT_EQ(w.cursor.hotx, 1);
  EXPECT_EQ(w.cursor.hoty, 2);
  w.shape("2", 8, 8, 256, 3, 3);
  EXPECT_EQ(w.cursor.currentData()->id, "2");
  EXPECT_EQ(w.cursor.image()->size(), QSize(8, 8));
  // With the remote cursor not painted by the view, only the current image stays.
  EXPECT_EQ(w.cursor.cachedImages(), 1u);
  EXPECT_EQ(w.cursor.shapes(), 2u);
}

TEST(CursorModel, The257thShapeDropsTheLeastRecentlyShownOne) {
  CursorModelWindow w;
  for (int i = 0; i < 256; ++i) w.square(QString::number(i));
  EXPECT_EQ(w.cursor.shapes(), 256u);
  // "0" shown again: "1" is now the least recently shown.
  w.cursor.id = "0";
  w.cursor.updateCursorId({});
  w.square("256");
  EXPECT_EQ(w.cursor.shapes(), 256u);
  w.cursor.id = "1";
  w.cursor.updateCursorId({});
  // Forgotten: asked of the core again, the previous shape shown meanwhile.
  EXPECT_EQ(w.core.calls_of("sessionGetCursorShape").size(), 1u);
  EXPECT_EQ(w.core.calls_of("sessionGetCursorShape").at(0).text(1), "1");
  EXPECT_EQ(w.cursor.currentData()->id, "256");
  w.cursor.id = "0";
  w.cursor.updateCursorId({});
  ASSERT_NE(w.cursor.currentData(), nullptr);
  EXPECT_EQ(w.cursor.currentData()->id, "0");
}

TEST(CursorModel, NativeCursorKeysStayWithinTheirLimitAndKeepTheShownOne) {
  CursorModelWindow w;
  ui_core::CustomCursors facility;
  w.cursor.setFacility(&facility);
  QString first;
  for (int i = 0; i < 130; ++i) {
    w.square(QString::number(i));
    const auto shown = ui_core::build_cursor_of_cache(facility, w.cursor, w.cursor.currentData(), 1);
    EXPECT_TRUE(shown) << i;
    if (i == 0) first = *w.cursor.lastShownKey();
  }
  EXPECT_EQ(w.cursor.nativeKeys(), kMaxNativeCursorKeys);
  EXPECT_EQ(facility.size(), qsizetype(kMaxNativeCursorKeys));
  EXPECT_FALSE(facility.cursor(first));
  EXPECT_TRUE(facility.cursor(*w.cursor.lastShownKey()));
  w.cursor.clear();
  EXPECT_EQ(facility.size(), 0);
  EXPECT_FALSE(w.cursor.lastShownKey());
}

TEST(CursorModel, KeysAndScalesOfAShape) {
  CursorShapeData s;
  s.peerId = "123";
  s.data.id = "7";
  s.raster = QImage(32, 32, QImage::Format_RGBA8888);
  s.raster.fill(Qt::red);
  s.widthOrigin = s.heightOrigin = s.data.width = s.data.height = 32;
  s.hotxOrigin = s.hotyOrigin = 8;
  EXPECT_EQ(s.updateGetKey(1.5), "123_7_480000000_480000000_48_48");
  EXPECT_EQ(s.data.width, 48);
  EXPECT_DOUBLE_EQ(s.data.hotx, 12);
  const std::pair<double, double> scales[] = {{20, 16},  {0.1, 0.375}, {0, 0.375},
                                              {-1, 0.375}, {INFINITY, 0.375}, {NAN, 0.375}, {1, 1}};
  for (const auto& [requested, used] : scales) EXPECT_DOUBLE_EQ(s.checkUpdateScale(requested), used) << requested;
}

TEST(CursorModel, ShrinkingWeighsByAlpha) {
  // One opaque red pixel among transparent black ones: the result is red, a quarter opaque.
  QImage src(2, 2, QImage::Format_RGBA8888);
  src.fill(QColor(0, 0, 0, 0));
  src.setPixelColor(0, 0, QColor(255, 0, 0, 255));
  const QImage one = resizeWithAlpha(src, 1, 1);
  const uchar* px = one.constScanLine(0);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 64);  // 255 / 4, rounded
  QImage clear(2, 2, QImage::Format_RGBA8888);
  clear.fill(QColor(10, 20, 30, 0));
  const QImage cleared = resizeWithAlpha(clear, 1, 1);
  const uchar* none = cleared.constScanLine(0);
  EXPECT_EQ(none[0] | none[1] | none[2] | none[3], 0);
}

TEST(CursorModel, PositionsThatAreNotFiniteNumbersAreIgnored) {
  CursorModelWindow w;
  const std::pair<const char*, const char*> bad[] = {{"nan", "1"}, {"1", "inf"}, {"-inf", "1"}, {"x", "1"}, {"", ""}};
  for (const auto& [x, y] : bad) {
    w.cursor.updateCursorPosition(QJsonObject{{"x", x}, {"y", y}}, "peer");
    EXPECT_EQ(w.cursor.x, -10000) << x << "," << y;
  }
  w.cursor.updateCursorPosition(QJsonObject{{"x", "12.5"}, {"y", "-3"}}, "peer");
  EXPECT_EQ(w.cursor.x, 12.5);
  EXPECT_EQ(w.cursor.y, -3);
}

TEST(CursorModel, AShapeTheCoreNoLongerKeepsLeavesNoImage) {
  CursorModelWindow w;
  w.square("5");
  w.cursor.id = "9";
  w.cursor.updateCursorId({});
  // The previous cursor stays until the shape comes.
  EXPECT_TRUE(w.cursor.image());
  ASSERT_TRUE(process_until([&] { return !w.cursor.image(); }));
  EXPECT_EQ(w.core.calls_of("sessionGetCursorShape").at(0).text(1), "9");

  // One the core has comes back as the current shape.
  const std::uint8_t colors[] = {1, 2, 3, 4};
  w.core.answers["sessionGetCursorShape"] =
      Value{ui_abi::Array{Value{std::int64_t{0}}, Value{std::int64_t{0}}, Value{std::int64_t{1}},
                          Value{std::int64_t{1}}, Value{ui_abi::TypedData::copy_of(UiTypedData_kUint8, colors)}}};
  w.cursor.id = "10";
  w.cursor.updateCursorId({});
  ASSERT_TRUE(process_until([&] { return w.cursor.currentData() != nullptr; }));
  EXPECT_EQ(w.cursor.currentData()->id, "10");
}

TEST(CursorModel, BuiltInCursorsAreDrawn) {
  const CursorShapeData& d = preDefaultCursor();
  ASSERT_EQ(d.raster.size(), QSize(32, 32));
  EXPECT_EQ(d.data.hotx, 16);
  EXPECT_EQ(d.raster.pixelColor(16, 16), QColor(0, 133, 255, 190));
  EXPECT_EQ(d.raster.pixelColor(10, 16).alpha(), 102);
  EXPECT_EQ(d.raster.pixelColor(0, 0).alpha(), 0);
  const CursorShapeData& f = preForbiddenCursor();
  ASSERT_EQ(f.raster.size(), QSize(32, 32));
  EXPECT_EQ(f.data.hotx, 0);
  const QColor ring = f.raster.pixelColor(11, 2);
  EXPECT_EQ(ring, QColor(216, 30, 6, 255));
  EXPECT_EQ(f.raster.pixelColor(16, 20), QColor(Qt::white));
  EXPECT_TRUE(f.data.image && d.data.image);
}

}  // namespace
}  // namespace ui_models
