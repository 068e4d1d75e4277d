// The device rows that ask Qt, in a GUI application on the offscreen platform: the
// displays are the screens, the double-click interval is the style hint's, and moving
// the pointer moves Qt's cursor.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>

#include <nlohmann/json.hpp>

#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace core_standin {
namespace {

using nlohmann::json;

TEST(StandinDevices, DisplaysPointerAndDoubleClickComeFromQt) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  quillon_testing::reset_process_state_for_tests();
  auto core = std::make_unique<StandinCore>(Scenario{});
  core->install();
  {
    bridge::BridgeWindow window;
    bridge::CorvellaImpl impl(window);
    const auto displays = json::parse(impl.mainGetDisplays().toStdString());
    const auto screens = QGuiApplication::screens();
    ASSERT_EQ(displays.size(), static_cast<std::size_t>(screens.size()));
    ASSERT_FALSE(screens.isEmpty());
    const QRect g = screens.front()->geometry();
    EXPECT_EQ(displays[0], json({{"x", g.x()}, {"y", g.y()}, {"w", g.width()}, {"h", g.height()}}));
    const QRect main = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(json::parse(impl.mainGetMainDisplay().toStdString()),
              json({{"w", main.width()}, {"h", main.height()}}));
    EXPECT_EQ(impl.getDoubleClickTime(), QGuiApplication::styleHints()->mouseDoubleClickInterval());
    EXPECT_TRUE(impl.mainSetCursorPosition(37, 21));
    EXPECT_EQ(QCursor::pos(), QPoint(37, 21));
    EXPECT_TRUE(impl.mainSetCursorPosition(5, 9));
    EXPECT_EQ(QCursor::pos(), QPoint(5, 9));
    EXPECT_FALSE(impl.mainHasGpuTextureRender());
  }
  core.reset();
  quillon_testing::wait_for_background_stores();
  quillon_testing::reset_process_state_for_tests();
}

}  // namespace
}  // namespace core_standin

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
