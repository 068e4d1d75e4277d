// The toolbar's docking geometry and stored texts, as tables: edges and their texts, the
// alignment, size and offset of a docked box, the drag's fraction with its bounds, the
// nearest edge with its stickiness, the raw fraction a sync starts from, and the numbers
// that count when read back.
#include <gtest/gtest.h>

#include "ui_core_testing.hpp"
#include "ui_remote/toolbar_dock.hpp"

namespace ui_remote {
namespace {

using namespace toolbar_dock;
using E = ToolbarEdge;

TEST(ToolbarDock, EdgeTextsRoundTripAndAnythingElseIsTop) {
  for (E e : {E::Top, E::Right, E::Bottom, E::Left}) EXPECT_EQ(parseEdge(edgeText(e)), e);
  // Matching is exact: "LEFT" fails on case and " right" on its space, so both reach the fallback.
  for (const char* t : {"", "Top", "LEFT", " right", "middle", "0"}) EXPECT_EQ(parseEdge(QString::fromLatin1(t)), E::Top) << t;
  EXPECT_TRUE(isHorizontal(E::Top));
  EXPECT_TRUE(isHorizontal(E::Bottom));
  EXPECT_FALSE(isHorizontal(E::Left));
}

// Each row checks alignment, size and offset for the same edge and fraction, so the three have to
// agree on where the box lies. On the right edge the free height is 600 - 400 = 200, and a
// fraction of 0.25 puts the box at y = 50. At the bottom, fraction 1 uses all the free width, 1000
// - 400 = 600.
TEST(ToolbarDock, DockedBoxGeometry) {
  const QSizeF view(1000, 600), box(400, 40), side(40, 400);
  struct Case {
    E edge;
    double fraction;
    QPointF alignment, offset;
    QSizeF box;
  } cases[] = {
      {E::Top, 0.5, {0, -1}, {300, 0}, box},
      {E::Top, 0, {-1, -1}, {0, 0}, box},
      {E::Bottom, 1, {1, 1}, {600, 560}, box},
      {E::Right, 0.25, {1, -0.5}, {960, 50}, side},
      {E::Left, 1, {-1, 1}, {0, 200}, side},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(edgeText(c.edge).toStdString() + " " + std::to_string(c.fraction));
    EXPECT_EQ(alignmentForEdge(c.edge, c.fraction), c.alignment);
    EXPECT_EQ(sizeForEdge(c.edge, box), c.box);
    // Measuring the box in either orientation must give the same docked size.
    EXPECT_EQ(sizeForEdge(c.edge, side), c.box);
    EXPECT_EQ(offsetForEdge(c.edge, view, c.box, c.fraction), c.offset);
  }
  // With nothing measured yet, the default size is turned to suit the edge as well.
  EXPECT_EQ(sizeForEdge(E::Top, std::nullopt), QSizeF(360, 40));
  EXPECT_EQ(sizeForEdge(E::Left, std::nullopt), QSizeF(40, 360));
}

// The fraction is (position - grab) / (view - box), then bounded. The first row gives (500 - 200)
// / 600 = 0.5; the row at 2000 gives about 3.33 and is cut to 1. With bounds 0.2 to 0.8, a raw 0
// rises to 0.2 and a raw 1.33 falls to 0.8.
TEST(ToolbarDock, DragFractionWithinItsBounds) {
  struct Case {
    double position, grab, lower, view, upper, box, want;
  } cases[] = {
      {500, 200, 0, 1000, 1, 400, 0.5},
      {200, 200, 0, 1000, 1, 400, 0},
      {-50, 0, 0, 1000, 1, 400, 0},
      {2000, 0, 0, 1000, 1, 400, 1},
      {200, 200, 0.2, 1000, 0.8, 400, 0.2},
      {1000, 200, 0.2, 1000, 0.8, 400, 0.8},
      // A window narrower than the box.
      {100, 10, 0, 300, 1, 400, 0.5},
      {100, 10, 0.6, 300, 1, 400, 0.6},
      // Crossed bounds: the upper one wins.
      {500, 200, 0.9, 1000, 0.1, 400, 0.1},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(fractionForAlignedDrag(c.position, c.grab, c.lower, c.view, c.upper, c.box), c.want)
        << c.position << " " << c.lower << "-" << c.upper;
  EXPECT_EQ(fractionBoundsForEdge(E::Top, 0.2, 0.8), std::pair(0.2, 0.8));
  EXPECT_EQ(fractionBoundsForEdge(E::Bottom, 0.2, 0.8), std::pair(0.2, 0.8));
  // Side edges ignore the given bounds, which apply to horizontal edges alone.
  EXPECT_EQ(fractionBoundsForEdge(E::Left, 0.2, 0.8), std::pair(0.0, 1.0));
  EXPECT_EQ(fractionBoundsForEdge(E::Right, 0.2, 0.8), std::pair(0.0, 1.0));
  // A missing grab counts as 0, and one beyond the box is held to its length.
  EXPECT_EQ(grabOffsetForEdge(E::Top, {400, 40}, std::nullopt), 0);
  EXPECT_EQ(grabOffsetForEdge(E::Top, {400, 40}, 500.0), 400);
  // The left edge measures along the height: 300 fits within 400, though the box is only 40 wide.
  EXPECT_EQ(grabOffsetForEdge(E::Left, {40, 400}, 300.0), 300);
  EXPECT_EQ(grabOffsetForEdge(E::Left, {40, 400}, -3.0), 0);
}

// The current edge is Top in each call, so the single-edge row returns Top although the left edge
// is just 10 away. At (30, 70) a top preview counts as 70 - 50 = 20 and beats the left's 30; at x
// = 19 the left wins by one. Without a preview the plain distances decide.
TEST(ToolbarDock, NearestEdgeSticksToThePreviewByFifty) {
  const QSizeF view(1000, 600);
  struct Case {
    QPointF p;
    bool multi;
    std::optional<E> preview;
    E want;
  } cases[] = {
      {{10, 300}, false, E::Top, E::Top},
      {{10, 300}, true, E::Top, E::Left},
      {{500, 590}, true, std::nullopt, E::Bottom},
      {{990, 300}, true, E::Top, E::Right},
      // Near the top-left corner: the top preview holds until the left is 50 closer.
      {{30, 70}, true, E::Top, E::Top},
      {{19, 70}, true, E::Top, E::Left},
      {{30, 70}, true, std::nullopt, E::Left},
      // Equal distances keep the earlier edge.
      {{40, 40}, true, std::nullopt, E::Top},
      {{960, 560}, true, std::nullopt, E::Right},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nearestEdge(c.p, view, c.multi, E::Top, c.preview), c.want) << c.p.x() << "," << c.p.y();
}

// The two texts differ in each row that sets both, so the result shows which one was used. In
// single-edge mode frac is ignored even when dragX is empty; in multi-edge mode it comes first on
// every edge.
TEST(ToolbarDock, RawFractionByModeAndEdge) {
  struct Case {
    E edge;
    const char* dragX;
    bool multi;
    const char* frac;
    const char* want;
  } cases[] = {
      {E::Top, "0.3", false, "0.7", "0.3"},
      {E::Top, "", false, "0.7", "0.5"},
      {E::Top, "0.3", true, "0.7", "0.7"},
      {E::Top, "0.3", true, "", "0.3"},
      {E::Top, "", true, "", "0.5"},
      {E::Left, "0.3", true, "", "0.5"},
      {E::Bottom, "0.3", true, "", "0.5"},
      {E::Right, "0.3", true, "0.1", "0.1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rawFraction(c.edge, QString::fromLatin1(c.dragX), c.multi, QString::fromLatin1(c.frac)),
              QString::fromLatin1(c.want));
}

// Surrounding spaces are trimmed, but trailing letters spoil the whole number. "nan" and "inf"
// parse and are then turned down as not finite, while "1e400" is too large for a double.
TEST(ToolbarDock, StoredNumbersCountOnlyWhenFinite) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {{"0.25", 0.25}, {"1", 1.0},          {" 0.5 ", 0.5},       {"", std::nullopt},
               {"nan", std::nullopt}, {"inf", std::nullopt}, {"-inf", std::nullopt}, {"1e400", std::nullopt},
               {"0.5x", std::nullopt}, {"abc", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(finiteNumber(QString::fromLatin1(c.text)), c.want) << c.text;
  // Whole numbers keep a decimal part in the text.
  EXPECT_EQ(fractionText(1), "1.0");
  EXPECT_EQ(fractionText(0), "0.0");
  EXPECT_EQ(fractionText(0.5), "0.5");
  const double third = 1.0 / 3;
  // One third has no exact decimal form, so exact equality needs enough digits written to restore
  // the same double.
  EXPECT_EQ(finiteNumber(fractionText(third)), third);
  EXPECT_EQ(storedBounds("0.2", "0.8"), std::pair(0.2, 0.8));
  // Each unusable side falls back on its own, left to 0 and right to 1; the next line keeps its
  // valid 0.4.
  EXPECT_EQ(storedBounds("nan", "inf"), std::pair(0.0, 1.0));
  EXPECT_EQ(storedBounds("", "0.4"), std::pair(0.0, 0.4));
  // Crossed bounds: the whole edge.
  EXPECT_EQ(storedBounds("0.9", "0.1"), std::pair(0.0, 1.0));
}

}  // namespace
}  // namespace ui_remote
