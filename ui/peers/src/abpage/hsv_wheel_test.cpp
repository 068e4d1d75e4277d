// The colour wheel: a colour put on the wheel is read back from its point, hue going
// counter-clockwise from the right, saturation from the centre out; a point beyond the
// rim reads as the rim.
#include "ui_peers/hsv_wheel.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ui_core_testing.hpp"

namespace ui_peers {
namespace {

TEST(HsvWheel, PointsAndColoursAgree) {
  ui_core::testing::gui_app();
  HsvWheel wheel;
  wheel.setSize({204, 204});
  wheel.setColor(QColor::fromHsvF(0, 1, 0.8f));
  struct Case {
    float hue, sat;
  } cases[] = {{0.0f, 1.0f}, {0.25f, 1.0f}, {0.5f, 0.5f}, {0.75f, 0.25f}, {0.9f, 0.9f}};
  for (const Case& c : cases) {
    const QColor want = QColor::fromHsvF(c.hue, c.sat, 0.8f);
    const QColor got = wheel.colorAt(wheel.pointOf(want));
    EXPECT_NEAR(got.hsvHueF(), c.hue, 0.01) << c.hue;
    EXPECT_NEAR(got.hsvSaturationF(), c.sat, 0.01) << c.hue;
    EXPECT_NEAR(got.valueF(), 0.8, 0.01) << c.hue;
  }
  // A quarter turn up from the right is hue 0.25; far outside is full saturation.
  const QPointF top = wheel.pointOf(QColor::fromHsvF(0.25f, 1, 1));
  EXPECT_NEAR(top.x(), 102, 0.5);
  EXPECT_NEAR(top.y(), 2, 0.5);
  EXPECT_NEAR(wheel.colorAt({1000, 102}).hsvSaturationF(), 1.0, 0.01);
}

}  // namespace
}  // namespace ui_peers
