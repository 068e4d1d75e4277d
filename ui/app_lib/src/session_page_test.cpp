// A session page over the stand-in core's loopback peer, offscreen: the textures its
// displays are drawn through.
#include <gtest/gtest.h>

#include "core_standin/standin.hpp"
#include "session_page.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"


namespace ui_app {
namespace {

using ui_core::testing::process_until;

TEST(SessionPageTextures, AllDisplaysShownGetATextureEachAndTheirFramesComeThroughIt) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  ui_core::testing::gui_app();
  auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "two", "displays": [
      {"width": 320, "height": 200}, {"width": 320, "height": 200}]}]})");
  ASSERT_TRUE(scenario);
  core_standin::StandinCore core(std::move(*scenario));
  core.install();
  ui_core::testing::TestWindow t("remote", 5);
  {
    SessionPage page(*t.w, nullptr, QJsonObject{{"id", "two"}, {"display", -1}},
                     ui_core::WindowType::RemoteDesktop);
    bridge::FrameSource& frames = page.ffi().imageModel()->source();
    // Both displays' textures as soon as the peer's displays are known.
    ASSERT_TRUE(process_until([&] { return frames.handle(0) && frames.handle(1); }));
    // The peer shows both, as it does once the window switches to all displays.
    page.ffi().impl().sessionSwitchDisplay(page.ffi().session(), {0, 1});
    ASSERT_TRUE(process_until([&] { return frames.frames(0) > 0 && frames.frames(1) > 0; }));
    for (int d : {0, 1}) {
      EXPECT_EQ(frames.path(d), bridge::FramePath::PixelBuffer) << d;
      EXPECT_EQ(page.ffi().textureModel()->controls().at(d).textureId,
                static_cast<std::int64_t>(frames.handle(d)))
          << d;
    }
    auto closed = page.close();
    ASSERT_TRUE(process_until([&] { return closed.isFinished(); }));
  }
}

}  // namespace
}  // namespace ui_app
