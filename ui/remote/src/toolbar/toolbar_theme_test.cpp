// The toolbar look: the product button colours, clear until hovered, red for danger.
#include <gtest/gtest.h>

#include "ui_core_testing.hpp"
#include "ui_remote/toolbar_theme.hpp"

namespace ui_remote {
namespace {

using namespace toolbar_look;

TEST(ToolbarLook, ProductButtonsAreClearUntilHovered) {
  for (bool dark : {false, true}) {
    EXPECT_EQ(buttonBg(dark, false, false), 0u);
    EXPECT_EQ(buttonBg(dark, true, false), 0u);
    EXPECT_EQ(buttonBg(dark, true, true), 0x24FF3B30u);
    EXPECT_EQ(iconColor(dark, true), kDanger);
  }
  EXPECT_EQ(buttonBg(true, false, true), 0x1FFFFFFFu);
  EXPECT_EQ(buttonBg(false, false, true), 0x14000000u);
  EXPECT_EQ(iconColor(false, false), 0xFF3A3A3Cu);
  EXPECT_EQ(glassPanel(true), 0xD12C2C2Eu);
  EXPECT_EQ(glassPanel(false), 0xDBF9F9FBu);
}

}  // namespace
}  // namespace ui_remote
