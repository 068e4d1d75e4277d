// Where the image view puts its pictures, as tables of the canvas model's states.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui_remote/image_layout.hpp"

namespace ui_remote {
namespace {

using ui_models::ScrollStyle;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One 1920 × 1080 display of a Windows peer in a 1000 × 600 view.
ImageLayoutInput one_display() {
  ImageLayoutInput in;
  in.area = QSizeF(1000, 600);
  in.viewStyle = QStringLiteral("adaptive");
  in.displayWidth = 1920;
  in.displayHeight = 1080;
  in.rect = QRectF(0, 0, 1920, 1080);
  in.shown = {{0, 0, 0, 1920, 1080, 1}};
  in.displayCount = 1;
  in.currentDisplay = 0;
  in.platform = QStringLiteral("Windows");
  in.image = QSizeF(1920, 1080);
  return in;
}

// Two 1920 × 1080 displays side by side, both shown.
ImageLayoutInput two_displays() {
  ImageLayoutInput in = one_display();
  in.displayWidth = 3840;
  in.rect = QRectF(0, 0, 3840, 1080);
  in.shown = {{0, 0, 0, 1920, 1080, 1}, {1, 1920, 0, 1920, 1080, 1}};
  in.displayCount = 2;
  in.currentDisplay = -1;
  in.image.reset();
  return in;
}

std::string text(const QRectF& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

TEST(ImageLayout, EachViewStyleAndScrollStylePlacesThePicture) {
  struct Case {
    const char* name;
    const char* view;
    ScrollStyle scroll;
    double x, y, scale;
    bool overflow, texture;
    bool scrollView, hbar, vbar;
    QSizeF box;
    QPointF blank;
    QRectF picture;
    Sampling sampling;
  } cases[] = {
      // clang-format off
      // Fitting: the picture at the canvas model's offset in the view area.
      {"adaptive", "adaptive", ScrollStyle::scrollbar, 0, 18.75, 1000.0 / 1920, false, false, false, false, false,
       {1000, 600}, {0, 0}, {0, std::trunc(18.75 / (1000.0 / 1920)) * (1000.0 / 1920), 1000, 562.5}, Sampling::medium},
      {"adaptive textures", "adaptive", ScrollStyle::scrollbar, 0, 18.75, 1000.0 / 1920, false, true, false, false,
       false, {1000, 600}, {0, 0}, {0, 18.75, 1000, 562.5}, Sampling::low},
      // Following the pointer, the overflowing picture still fits the view: no scroll views.
      {"original scrollauto", "original", ScrollStyle::scrollauto, -460, -240, 1, true, false, false, false, false,
       {1000, 600}, {0, 0}, {-460, -240, 1920, 1080}, Sampling::none},
      {"original textures", "original", ScrollStyle::scrollauto, -460, -240, 1, true, true, false, false, false,
       {1000, 600}, {0, 0}, {-460, -240, 1920, 1080}, Sampling::none},
      // Scroll views: the picture at the content's corner, the bars of what overflows.
      {"original scrollbar", "original", ScrollStyle::scrollbar, -460, -240, 1, true, false, true, true, true,
       {1920, 1080}, {0, 0}, {0, 0, 1920, 1080}, Sampling::none},
      {"custom scrolledge: only the width", "custom", ScrollStyle::scrolledge, -25, 4, 35.0 / 64, true, true, true,
       true, false, {1050, 590.625}, {0, 4}, {0, 0, 1050, 590.625}, Sampling::low},
      {"custom 2 scrolledge", "custom", ScrollStyle::scrolledge, -1420, -780, 2, true, false, true, true, true,
       {3840, 2160}, {0, 0}, {0, 0, 3840, 2160}, Sampling::medium},
      {"custom 12: high", "custom", ScrollStyle::scrollauto, -100, -100, 12, true, false, false, false, false,
       {1000, 600}, {0, 0}, {-96, -96, 23040, 12960}, Sampling::high},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLayoutInput in = one_display();
    in.viewStyle = QString::fromLatin1(c.view);
    in.scrollStyle = c.scroll;
    in.x = c.x;
    in.y = c.y;
    in.scale = c.scale;
    in.imageOverflow = c.overflow;
    in.useTextureRender = c.texture;
    const ImageLayout l = imageLayout(in);
    EXPECT_FALSE(l.empty);
    EXPECT_EQ(l.texture, c.texture);
    EXPECT_EQ(l.scrollView, c.scrollView);
    EXPECT_EQ(l.horizontalBar, c.hbar);
    EXPECT_EQ(l.verticalBar, c.vbar);
    EXPECT_EQ(l.box, c.box);
    EXPECT_EQ(l.blank, c.blank);
    ASSERT_EQ(l.images.size(), 1u);
    EXPECT_EQ(l.images[0].display, 0);
    EXPECT_EQ(l.images[0].control, 0);
    EXPECT_EQ(l.images[0].rect, c.picture) << text(l.images[0].rect);
    EXPECT_EQ(l.images[0].sampling, c.sampling);
  }
}

TEST(ImageLayout, TwoDisplaysAtHalfScaleLieSideBySideInTheirControlsOrder) {
  ImageLayoutInput in = two_displays();
  in.scale = 0.5;
  in.x = 10;
  in.y = 30;
  // All displays shown: textures, whatever the setting.
  const ImageLayout l = imageLayout(in);
  EXPECT_TRUE(l.texture);
  ASSERT_EQ(l.images.size(), 2u);
  EXPECT_EQ(l.images[0], (PlacedImage{0, 0, QRectF(10, 30, 960, 540), Sampling::low}));
  EXPECT_EQ(l.images[1], (PlacedImage{1, 1, QRectF(970, 30, 960, 540), Sampling::low}));
  // The second display alone follows the current display's control.
  in.currentDisplay = 1;
  in.shown = {{1, 1920, 0, 1920, 1080, 1}};
  in.rect = QRectF(1920, 0, 1920, 1080);
  in.useTextureRender = true;
  const ImageLayout alone = imageLayout(in);
  ASSERT_EQ(alone.images.size(), 1u);
  EXPECT_EQ(alone.images[0], (PlacedImage{1, 1, QRectF(10, 30, 960, 540), Sampling::low}));
}

TEST(ImageLayout, ALinuxPeersDisplayScaleShrinksWhatIsDrawnButNotWhereItStarts) {
  ImageLayoutInput in = two_displays();
  in.platform = QStringLiteral("Linux");
  in.scale = 0.5;
  in.shown[1].scale = 2;
  ImageLayout l = imageLayout(in);
  ASSERT_EQ(l.images.size(), 2u);
  EXPECT_EQ(l.images[0].rect, QRectF(0, 0, 960, 540));
  EXPECT_EQ(l.images[1].rect, QRectF(960, 0, 480, 270));
  // The decoded picture of a first display of scale 2 is painted at half the view scale;
  // a scale of 0.5 or one that is no number counts as 1; a camera view has no such rule.
  ImageLayoutInput pixels = one_display();
  pixels.platform = QStringLiteral("Linux");
  pixels.scale = 1;
  for (auto [scale, camera, want] : {std::tuple{2.0, false, 0.5},
                                     {0.5, false, 1.0},
                                     {kNaN, false, 1.0},
                                     {kInf, false, 1.0},
                                     {2.0, true, 1.0}}) {
    SCOPED_TRACE(std::to_string(scale) + (camera ? " camera" : ""));
    pixels.shown[0].scale = scale;
    pixels.camera = camera;
    l = imageLayout(pixels);
    ASSERT_EQ(l.images.size(), 1u);
    EXPECT_EQ(l.images[0].rect.size(), QSizeF(1920 * want, 1080 * want));
  }
}

TEST(ImageLayout, TheScrollViewsCentreASideThatFitsOnWholePixels) {
  struct Case {
    double areaWidth;
    double blank;
    bool bar;
  } cases[] = {{1000 + 101, 50, false}, {1000, 0, false}, {999, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.areaWidth);
    ImageLayoutInput in = one_display();
    in.displayWidth = 1000;
    in.displayHeight = 2000;
    in.area = QSizeF(c.areaWidth, 600);
    in.scale = 1;
    in.imageOverflow = true;
    in.scrollStyle = ScrollStyle::scrollbar;
    const ImageLayout l = imageLayout(in);
    EXPECT_TRUE(l.scrollView);
    EXPECT_EQ(l.blank, QPointF(c.blank, 0));
    EXPECT_EQ(l.horizontalBar, c.bar);
    EXPECT_TRUE(l.verticalBar);
    EXPECT_EQ(l.box, QSizeF(1000, 2000));
  }
}

TEST(ImageLayout, APixelPictureStartsOnAWholePixelAndSmoothsByItsScale) {
  struct Case {
    double x, scale;
    double left;
    Sampling sampling;
  } cases[] = {
      {-3.7, 1, -3, Sampling::none},
      {3.7, 1, 3, Sampling::none},
      {-3.7, 1.0005, -3 * 1.0005, Sampling::none},
      {0, 0.9995, 0, Sampling::none},
      {0, 1.0015, 0, Sampling::medium},
      {-4, 1.5, -3, Sampling::medium},
      {0, 10, 0, Sampling::medium},
      {-30, 12, -24, Sampling::high},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " at " + std::to_string(c.scale));
    ImageLayoutInput in = one_display();
    in.x = c.x;
    in.scale = c.scale;
    const ImageLayout l = imageLayout(in);
    ASSERT_EQ(l.images.size(), 1u);
    EXPECT_DOUBLE_EQ(l.images[0].rect.left(), c.left);
    EXPECT_EQ(l.images[0].sampling, c.sampling);
  }
}

TEST(ImageLayout, UnsoundStatesPaintNothing) {
  struct Case {
    const char* name;
    void (*change)(ImageLayoutInput&);
  } cases[] = {
      {"no width", [](ImageLayoutInput& in) { in.area = QSizeF(0, 600); }},
      {"no height", [](ImageLayoutInput& in) { in.area = QSizeF(1000, 0); }},
      {"negative area", [](ImageLayoutInput& in) { in.area = QSizeF(-5, 600); }},
      {"scale 0", [](ImageLayoutInput& in) { in.scale = 0; }},
      {"negative scale", [](ImageLayoutInput& in) { in.scale = -1; }},
      {"scale NaN", [](ImageLayoutInput& in) { in.scale = kNaN; }},
      {"scale infinite", [](ImageLayoutInput& in) { in.scale = kInf; }},
      {"x NaN", [](ImageLayoutInput& in) { in.x = kNaN; }},
      {"y infinite", [](ImageLayoutInput& in) { in.y = -kInf; }},
      {"no picture yet", [](ImageLayoutInput& in) { in.image.reset(); }},
      {"display out of range", [](ImageLayoutInput& in) { in.currentDisplay = 1; }},
      {"display below all", [](ImageLayoutInput& in) { in.currentDisplay = -2; }},
      {"textures without the rectangle",
       [](ImageLayoutInput& in) {
         in.useTextureRender = true;
         in.rect.reset();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLayoutInput in = one_display();
    c.change(in);
    const ImageLayout l = imageLayout(in);
    EXPECT_TRUE(l.empty);
    EXPECT_TRUE(l.images.empty());
  }
  // A display without its texture yet still has its place (a blank area of its size).
  ImageLayoutInput in = two_displays();
  in.scale = 0.25;
  EXPECT_EQ(imageLayout(in).images.size(), 2u);
}

}  // namespace
}  // namespace ui_remote
