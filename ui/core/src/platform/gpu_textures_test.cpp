// The desktop's GPU texture renderer where the windows are not drawn with OpenGL (offscreen,
// the software scene graph): none is made, the windows get none and the core hears of none.
#include <gtest/gtest.h>

#include "ui_abi/texture_sinks.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

TEST(DesktopServices, WithoutOpenGlWindowsNoGpuTextureRendererIsMade) {
  testing::gui_app();
  DesktopServices desktop;
  desktop.start_gpu_textures();
  EXPECT_FALSE(desktop.gpu_textures);
  EXPECT_EQ(desktop.services().gpu_textures, nullptr);
  EXPECT_FALSE(ui_abi::TextureSinks::process().gpu_available());
}

}  // namespace
}  // namespace ui_core
