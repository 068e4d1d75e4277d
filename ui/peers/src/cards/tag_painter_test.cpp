// The tag dots as pixels: none, one whole disc, and three dots with the first leftmost and
// whole, a gap of about one before each bite, colours with their alpha.
#include "ui_peers/tag_painter.hpp"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "ui_core_testing.hpp"

namespace ui_peers {
namespace {

QImage painted(const QList<QColor>& colors, double r) {
  TagPainter p;
  p.setColors(colors);
  p.setRadius(r);
  p.setSize(QSizeF(p.implicitWidth(), p.implicitHeight()));
  QImage image(std::max(1, static_cast<int>(std::ceil(p.width()))),
               std::max(1, static_cast<int>(std::ceil(p.height()))), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  p.paint(&painter);
  return image;
}

TEST(TagPainter, PaintsOneDotPerColourLeftOfItsOrigin) {
  ui_core::testing::gui_app();
  const QColor red(255, 0, 0), green(0, 200, 0), blue(0, 0, 255, 128);
  struct Pixel {
    int x;
    std::optional<QColor> colour;  // none: clear
  };
  struct Case {
    QList<QColor> colors;
    int width;
    std::vector<Pixel> pixels;
  };
  const Case cases[] = {
      {{}, 0, {}},
      // One whole disc of radius 5 centred 6 left of the right edge.
      {{red}, 11, {{2, red}, {5, red}, {8, red}, {10, std::nullopt}}},
      // The first given leftmost and whole; the others bitten, a gap before each.
      {{red, green, blue},
       23,
       {{2, red}, {5, red}, {8, red}, {10, std::nullopt}, {12, green}, {14, green},
        {16, std::nullopt}, {18, blue}, {20, blue}, {22, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.colors.size());
    const QImage image = painted(c.colors, 5);
    EXPECT_EQ(c.colors.isEmpty() ? 0 : image.width(), c.width);
    if (c.colors.isEmpty()) {
      EXPECT_TRUE(tagDotPaths(0, 5).empty());
      continue;
    }
    EXPECT_EQ(image.height(), 10);
    for (const auto& px : c.pixels) {
      SCOPED_TRACE(px.x);
      const QColor got = image.pixelColor(px.x, 5);
      if (!px.colour) {
        EXPECT_LT(got.alpha(), 40);
        continue;
      }
      EXPECT_NEAR(got.alpha(), px.colour->alpha(), 8);
      EXPECT_NEAR(got.red(), px.colour->red(), 8);
      EXPECT_NEAR(got.green(), px.colour->green(), 8);
      EXPECT_NEAR(got.blue(), px.colour->blue(), 8);
    }
    // The dots touch the top: the first one's top pixel is coloured, not the corner.
    EXPECT_GT(image.pixelColor(5, 0).alpha(), 100);
    EXPECT_LT(image.pixelColor(0, 0).alpha(), 40);
  }
}

TEST(TagPainter, ANonPositiveOrNonFiniteRadiusDrawsNothing) {
  for (double r : {0.0, -3.0, std::nan("")}) EXPECT_TRUE(tagDotPaths(3, r).empty()) << r;
}

}  // namespace
}  // namespace ui_peers
