// The card and side page across the window's width.
#include "ui_cm/cm_layout.hpp"

#include <gtest/gtest.h>

namespace ui_cm {
namespace {

TEST(CmLayout, TheCardShrinksByUpTo50BeforeTheSidePageGivesWay) {
  struct Case {
    double width, card, side;
  };
  // At 650 the shrink is exactly 50 and the card still gives way. At 640 it would be 60, so the
  // card goes back to 300 and the side page gets the other 340.
  for (const Case c : {Case{700, 300, 400}, Case{680, 280, 400}, Case{650, 250, 400}, Case{640, 300, 340},
                       Case{720, 300, 420}, Case{301, 300, 1}, Case{300, 300, 0}, Case{270, 270, 0},
                       Case{250, 250, 0}, Case{240, 300, 0}}) {
    const CmLayout l = cm_layout(c.width);
    EXPECT_EQ(l.card, c.card) << c.width;
    EXPECT_EQ(l.side, c.side) << c.width;
    EXPECT_EQ(l.hasSide(), c.side > 0) << c.width;
  }
}

}  // namespace
}  // namespace ui_cm
