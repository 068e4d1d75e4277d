// A screenshot copied to the clipboard of a real X display: another program (xclip)
// reads it back as PNG. Runs on a virtual display (ui/testing/with-xvfb); exits 77, a
// skip, without a display or xclip.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>

#include <cstdlib>

#include "core_frames/pattern.hpp"
#include "core_standin/standin.hpp"
#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

TEST(LoopbackClipboard, AScreenshotReachesTheClipboardAsAnImage) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  auto scenario =
      parse_scenario(R"({"peers": [{"id": "shot", "displays": [{"width": 320, "height": 180}]}]})");
  ASSERT_TRUE(scenario);
  auto core = std::make_unique<StandinCore>(std::move(*scenario));
  core->install();
  {
    testing::Probe p("shot");
    p.open();
    ASSERT_TRUE(p.next("peer_info"));
    p.await(p.impl.sessionTakeScreenshot(p.id, 0));
    ASSERT_TRUE(p.next("screenshot"));
    EXPECT_EQ(p.await(p.impl.sessionHandleScreenshot(p.id, "1")), "");
    // The clipboard is served by this process's event loop while xclip reads it.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", "image/png", "-o"});
    ASSERT_TRUE(p.wait([&] { return xclip.state() == QProcess::NotRunning; }));
    EXPECT_EQ(xclip.exitCode(), 0) << xclip.readAllStandardError().toStdString();
    const QByteArray png = xclip.readAllStandardOutput();
    EXPECT_TRUE(png.startsWith("\x89PNG")) << png.size() << " bytes";
    QImage image;
    ASSERT_TRUE(image.loadFromData(png, "PNG"));
    EXPECT_EQ(image.size(), QSize(320, 180));
    const auto red = core_frames::red_block(320, 180);
    EXPECT_EQ(image.pixel(red.x + 2, red.y + 2), qRgb(255, 0, 0));
    p.await(p.impl.sessionClose(p.id));
  }
  core.reset();
}

}  // namespace
}  // namespace core_standin::loopback

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || !quillon_testing::have_program("xclip")) return 77;
  // The X display itself, whatever platform the environment names for other tests.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
