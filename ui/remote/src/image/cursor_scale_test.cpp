// The local cursor's scale over a session's picture, the painted cursor's place and the
// cursor the region over the picture chooses, as tables.
#include <gtest/gtest.h>

#include <limits>

#include "ui_remote/cursor_paint.hpp"
#include "ui_remote/cursor_region.hpp"
#include "ui_remote/cursor_scale.hpp"

namespace ui_remote {
namespace {

// Every ordered comparison with it is false, so a check such as "s <= 0" alone would let it
// through.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// The order of the rules matters. On Mac OS without zoom the adaptive and custom views give 1
// before the ratio is looked at, while the original view goes on to 1 * 2 / 2, which is 1 by
// another way.
TEST(CursorScale, TheFirstRuleThatAppliesGivesTheScale) {
  struct Case {
    const char* name;
    const char* platform;
    bool zoom;
    const char* view;
    int display;
    // The hovered display's scale counts only on Linux with all displays shown: without zoom, 1 /
    // 2 / 2 = 0.25. In the other cases the first display's scale is used, if it is used at all.
    double scale, ratio, hovered;
    std::optional<double> first;
    double want;
  } cases[] = {
      {"windows, zoom off, ratio 2", "Windows", false, "adaptive", 0, 0.8, 2, 1, 1.0, 0.5},
      {"windows, zoom on, adaptive", "Windows", true, "adaptive", 0, 0.8, 2, 1, 1.0, 0.8},
      {"windows, zoom on, original", "Windows", true, "original", 0, 0.8, 2, 1, 1.0, 0.5},
      {"mac, zoom off, adaptive", "Mac OS", false, "adaptive", 0, 0.8, 2, 1, 2.0, 1},
      {"mac, zoom off, custom", "Mac OS", false, "custom", 0, 3, 1.5, 1, 2.0, 1},
      {"mac, original, display 2, ratio 2", "Mac OS", false, "original", 0, 1, 2, 1, 2.0, 1},
      {"mac, zoom on, adaptive, display 2", "Mac OS", true, "adaptive", 0, 0.8, 2, 1, 2.0, 1.6},
      {"linux, one display of 2, zoom on", "Linux", true, "adaptive", 0, 0.8, 1, 1, 2.0, 0.4},
      {"linux, one display of 2, zoom off", "Linux", false, "adaptive", 0, 0.8, 2, 1, 2.0, 0.25},
      {"linux, all, over a display of 2, zoom off", "Linux", false, "adaptive", -1, 0.8, 2, 2, 1.0,
       0.25},
      {"linux, all, over a display of 2, zoom on", "Linux", true, "adaptive", -1, 0.8, 2, 2, 1.0,
       0.4},
      {"linux, all, zoom on, original", "Linux", true, "original", -1, 0.8, 2, 2, 1.0, 0.25},
      {"display scale 0.5 counts as 1 (mac)", "Mac OS", true, "adaptive", 0, 0.8, 1, 1, 0.5, 0.8},
      {"display scale 0.5 counts as 1 (linux)", "Linux", true, "adaptive", 0, 0.8, 1, 1, 0.5, 0.8},
      {"hovered 0.5 counts as 1", "Linux", false, "adaptive", -1, 0.8, 1, 0.5, 1.0, 1},
      {"no display shown", "Linux", true, "adaptive", 0, 0.8, 1, 1, std::nullopt, 0.8},
      {"all displays of a mac", "Mac OS", true, "adaptive", -1, 0.8, 1, 1, 2.0, 0.8},
      {"ratio 0 counts as 1", "Windows", false, "adaptive", 0, 0.8, 0, 1, 1.0, 1},
      {"negative ratio counts as 1", "Windows", false, "adaptive", 0, 0.8, -2, 1, 1.0, 1},
      {"ratio NaN counts as 1", "Windows", false, "adaptive", 0, 0.8, kNotANumber, 1, 1.0, 1},
      {"display scale NaN counts as 1", "Linux", true, "adaptive", 0, 0.8, 1, 1, kNotANumber, 0.8},
      {"hovered NaN counts as 1", "Linux", false, "adaptive", -1, 0.8, 2, kNotANumber, 1.0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CursorScaleInput in;
    in.platform = QString::fromLatin1(c.platform);
    in.zoomCursor = c.zoom;
    in.viewStyle = QString::fromLatin1(c.view);
    in.currentDisplay = c.display;
    in.scale = c.scale;
    in.pixelRatio = c.ratio;
    in.hoveredDisplayScale = c.hovered;
    in.firstDisplayScale = c.first;
    // The wanted values come from decimal fractions and divisions, so they are compared within a
    // few units of rounding rather than bit for bit.
    EXPECT_DOUBLE_EQ(desktopCursorScale(in), c.want);
  }
}

// The shared starting point. The cursor lands at 1000 * 0.5 + 20 = 520 across and 600 * 0.5 + 10 =
// 310 down, with no hot spot and no display origin.
CursorPaintInput at_half_scale() {
  CursorPaintInput in;
  in.cursorX = 1000;
  in.cursorY = 600;
  in.image = QSizeF(32, 32);
  in.canvasX = 20;
  in.canvasY = 10;
  in.scale = 0.5;
  in.viewStyle = QStringLiteral("adaptive");
  in.rect = QRectF(0, 0, 2000, 1200);
  return in;
}

TEST(CursorPaint, TheHotSpotLiesOnThePeersCursorPosition) {
  // Zoom off: unscaled, at the scaled position; zoom on: scaled, in picture pixels.
  CursorPaintInput in = at_half_scale();
  auto off = cursorPaintPlacement(in);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->rect, QRectF(520, 310, 32, 32));
  EXPECT_EQ(off->sampling, Sampling::none);
  // Zoom keeps the position and halves the image to 16x16. The paint scale is then 0.5 instead of
  // 1, which is why smooth sampling comes in.
  in.zoomCursor = true;
  auto on = cursorPaintPlacement(in);
  ASSERT_TRUE(on);
  EXPECT_EQ(on->rect, QRectF(520, 310, 16, 16));
  EXPECT_EQ(on->sampling, Sampling::medium);
  // The hot spot and the display's origin move it back.
  in = at_half_scale();
  // Both are in the peer's pixels and are taken off before scaling, so a hot spot of 4 moves the
  // image by 2 here. The result is 468, 307.
  in.hotx = 4;
  in.hoty = 6;
  in.displayOriginX = 100;
  EXPECT_EQ(cursorPaintPlacement(in)->rect,
            QRectF(20 + (1000 - 100 - 4) * 0.5, 10 + (600 - 6) * 0.5, 32, 32));
  // Without an image of the model's own the default's hot spot is its centre.
  in.defaultImage = true;
  EXPECT_EQ(cursorPaintPlacement(in)->rect,
            QRectF(20 + (1000 - 100 - 16) * 0.5, 10 + (600 - 16) * 0.5, 32, 32));
}

TEST(CursorPaint, TheUnscaledViewsScrollBarsPlaceItByTheScrolledFraction) {
  CursorPaintInput in = at_half_scale();
  in.viewStyle = QStringLiteral("original");
  in.scrollStyle = ui_models::ScrollStyle::scrollbar;
  in.scale = 1;
  // Only its sign matters, as it marks this side as scrolled; the -3 itself does not enter the
  // result.
  in.canvasX = -3;
  in.canvasY = 10;
  in.scrollX = 0.25;
  // A quarter of a 2000-wide rectangle: cx = -500; a side that is not scrolled keeps its
  // offset. "original" paints at the view scale.
  EXPECT_EQ(cursorPaintPlacement(in)->rect, QRectF(1000 - 500, 610, 32, 32));
  // The scrolled fraction is a fraction of this rectangle, so without it there is no offset to
  // compute.
  in.rect.reset();
  EXPECT_FALSE(cursorPaintPlacement(in)) << "no displays rectangle";
}

// A bad scale or an empty image is refused on entry. A NaN in the canvas offset or cursor position
// passes through the arithmetic and is caught by the check on the result.
TEST(CursorPaint, UnsoundStatesPaintNothing) {
  for (auto change : std::initializer_list<void (*)(CursorPaintInput&)>{
           [](CursorPaintInput& in) { in.scale = 0; },
           [](CursorPaintInput& in) { in.scale = kNotANumber; },
           [](CursorPaintInput& in) { in.scale = -1; },
           [](CursorPaintInput& in) { in.canvasX = kNotANumber; },
           [](CursorPaintInput& in) { in.cursorY = kNotANumber; },
           [](CursorPaintInput& in) { in.image = QSizeF(); }}) {
    // A new input for each change, so that one bad value cannot hide the effect of the next.
    CursorPaintInput in = at_half_scale();
    change(in);
    EXPECT_FALSE(cursorPaintPlacement(in));
  }
}

// Outside the picture only the keyboard permission and a moved remote cursor count. Over it, an
// embedded cursor or relative mode hides the local one even without keyboard permission. Otherwise
// a missing permission gives the forbidden sign, whether or not the remote cursor moved.
TEST(CursorRegion, TheCursorOverThePictureByTheFirstRuleThatApplies) {
  struct Case {
    bool over, keyboard, moved, embedded, relative;
    CursorChoice want;
  } cases[] = {
      {false, true, true, false, false, CursorChoice::hidden},
      {false, true, false, false, false, CursorChoice::none},
      {false, false, true, false, false, CursorChoice::none},
      {false, true, true, true, true, CursorChoice::hidden},
      {true, true, false, true, false, CursorChoice::hidden},
      {true, false, false, true, false, CursorChoice::hidden},
      {true, true, false, false, true, CursorChoice::hidden},
      {true, true, true, false, false, CursorChoice::hidden},
      {true, true, false, false, false, CursorChoice::custom},
      {true, false, false, false, false, CursorChoice::forbidden},
      {true, false, true, false, false, CursorChoice::forbidden},
  };
  for (const Case& c : cases) {
    // The flags in field order name a failing row: "11000" is the one that wants the custom
    // cursor.
    SCOPED_TRACE(std::to_string(c.over) + std::to_string(c.keyboard) + std::to_string(c.moved) +
                 std::to_string(c.embedded) + std::to_string(c.relative));
    // The input is filled by position, so the order here has to match the order of its fields; all
    // are flags, and a swap would still compile.
    EXPECT_EQ(cursorChoice({c.over, c.keyboard, c.moved, c.embedded, c.relative}), c.want);
  }
}

}  // namespace
}  // namespace ui_remote
