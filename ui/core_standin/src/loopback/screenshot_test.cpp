// Screenshots through the real bridge: the picture of one display saved as PNG (checked
// by ImageMagick), discarded, and every bad action answered with its error text.
#include <gtest/gtest.h>

#include <QImage>

#include "core_frames/pattern.hpp"
#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

using testing::LoopbackCore;
using testing::Probe;

TEST(LoopbackScreenshot, SavedAsPngDiscardedOrRefused) {
  LoopbackCore lc(R"({"peers": [{"id": "shot", "displays": [{"width": 320, "height": 180},
      {"x": 320, "width": 160, "height": 90}]}, {"id": "no-shot", "screenshot": false}]})");
  quillon_testing::TempDir dir;
  Probe p("shot");
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  EXPECT_EQ(p.impl.sessionGetCommonSync(p.id), std::optional<QString>("true"));
  auto handle = [&](const std::string& action) {
    return p.await(p.impl.sessionHandleScreenshot(p.id, QString::fromStdString(action)))
        .toStdString();
  };
  EXPECT_EQ(handle("0:" + (dir.path() / "none.png").string()), "no screenshot is held");

  p.await(p.impl.sessionTakeScreenshot(p.id, 1));
  auto done = p.next("screenshot");
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["msg"], "");
  const auto file = dir.path() / "shot.png";
  EXPECT_EQ(handle("0:" + file.string()), "");
  QImage saved(QString::fromStdString(file.string()));
  ASSERT_FALSE(saved.isNull());
  EXPECT_EQ(saved.size(), QSize(160, 90));
  const auto red = core_frames::red_block(160, 90);
  EXPECT_EQ(saved.pixel(red.x + 2, red.y + 2), qRgb(255, 0, 0)) << "red stays red";
  if (quillon_testing::have_program("identify")) {
    auto id = quillon_testing::run_command({"identify", "-format", "%m %w %h", file.string()});
    EXPECT_EQ(id.out, "PNG 160 90");
  }

  for (const auto& [action, error] : std::vector<std::pair<std::string, std::string>>{
           {"0:relative.png", "the path is not absolute"},
           {"1", "there is no clipboard"},
           {"3", "unknown screenshot action \"3\""}})
    EXPECT_EQ(handle(action), error) << action;
  const auto missing = dir.path() / "missing" / "shot.png";
  EXPECT_NE(handle("0:" + missing.string()), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  EXPECT_EQ(handle("2"), "");
  EXPECT_EQ(handle("0:" + file.string()), "no screenshot is held");

  p.await(p.impl.sessionTakeScreenshot(p.id, 5));
  auto refused = p.next("screenshot");
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["msg"], "no such display");

  Probe q("no-shot");
  q.open();
  ASSERT_TRUE(q.next("peer_info"));
  EXPECT_EQ(q.impl.sessionGetCommonSync(q.id), std::optional<QString>("false"));
  q.await(q.impl.sessionTakeScreenshot(q.id, 0));
  auto unsupported = q.next("screenshot");
  ASSERT_TRUE(unsupported);
  EXPECT_NE((*unsupported)["msg"], "");
}

}  // namespace
}  // namespace core_standin::loopback
