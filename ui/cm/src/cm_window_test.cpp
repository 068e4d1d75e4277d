// Showing and hiding the connection-manager window: the start-up form sets it up, later
// calls act only once it is set up and only when it is not already so.
#include "ui_cm/cm_window.hpp"

#include <gtest/gtest.h>

#include "windows/fake_windows.hpp"

namespace ui_cm {
namespace {

struct WindowRig {
  ui_core::testing::FakeWindowSystem windows;
  int docks = 0;
  CmWindow cm{windows, 0, [this] { ++docks; }};
  ui_core::testing::FakeController& c() { return *windows.fake(0); }
};

TEST(CmWindow, StartedHiddenItShowsOnlyWhenAskedLater) {
  WindowRig r;
  r.cm.hideCmWindow(true);
  EXPECT_TRUE(r.cm.ready());
  EXPECT_FALSE(r.c().visible);
  EXPECT_EQ(r.c().alpha, 0);
  EXPECT_EQ(r.docks, 1);
  // A second hide while hidden does nothing.
  r.windows.log.clear();
  r.cm.hideCmWindow();
  EXPECT_TRUE(r.windows.log.isEmpty());
  EXPECT_EQ(r.docks, 1);
  r.cm.showCmWindow();
  EXPECT_TRUE(r.c().visible);
  EXPECT_FALSE(r.c().minimized);
  EXPECT_EQ(r.c().alpha, 1);
  // At the top right of the screen's usable area, 300 × 490.
  EXPECT_EQ(r.c().rect, QRectF(1620, 25, 300, 490));
}

TEST(CmWindow, WidenedForTheChatItGrowsToTheLeftAndStaysOnTheScreen) {
  WindowRig r;
  r.cm.showCmWindow(true);
  r.cm.placeTopRight(700);
  EXPECT_EQ(r.c().rect, QRectF(1220, 25, 700, 490));
  r.cm.placeTopRight(300);
  EXPECT_EQ(r.c().rect, QRectF(1620, 25, 300, 490));
}

TEST(CmWindow, StartedShownItHidesLaterAndAShowWhileShownDoesNothing) {
  WindowRig r;
  r.cm.showCmWindow(true);
  EXPECT_TRUE(r.c().visible);
  EXPECT_EQ(r.c().rect, QRectF(1620, 25, 300, 490));
  EXPECT_EQ(r.docks, 1);
  r.windows.log.clear();
  r.cm.showCmWindow();
  EXPECT_TRUE(r.windows.log.isEmpty());
  r.cm.hideCmWindow();
  EXPECT_FALSE(r.c().visible);
  EXPECT_TRUE(r.c().minimized);
  EXPECT_EQ(r.c().alpha, 0);
}

TEST(CmWindow, CallsBeforeTheStartUpDoNothing) {
  WindowRig r;
  r.c().alpha = 0;
  r.cm.showCmWindow();
  r.cm.hideCmWindow();
  EXPECT_FALSE(r.cm.ready());
  EXPECT_FALSE(r.c().visible);
  EXPECT_TRUE(r.windows.log.isEmpty());
  EXPECT_EQ(r.docks, 0);
}

}  // namespace
}  // namespace ui_cm
