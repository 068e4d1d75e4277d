// The asset helpers: platform names, the icon and its fallback, the colour filter, the
// disabled text colour and the image provider QML asks.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "testing/testing.hpp"
#include "ui_core/assets.hpp"
#include "ui_core/theme.hpp"
#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

// Pixels with any coverage, and whether each of them has exactly `rgb`.
struct Coverage {
  int covered = 0;
  bool all_of_colour = true;
};
Coverage coverage(const QImage& image, std::optional<QRgb> rgb = std::nullopt) {
  Coverage c;
  const QImage img = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb px = img.pixel(x, y);
      if (qAlpha(px) == 0) continue;
      ++c.covered;
      // Opaque pixels carry the colour exactly; edges are rounded by their alpha.
      if (rgb && qAlpha(px) == 255 && (px & 0xFFFFFF) != (*rgb & 0xFFFFFF)) c.all_of_colour = false;
    }
  return c;
}

TEST(Assets, PlatformNamesPickTheirImageAndAnEmptyPlatformAnEmptyBox) {
  testing::gui_app();
  const std::pair<const char*, const char*> cases[] = {
      {"Mac OS", "mac"}, {"Linux", "linux"},   {"Android", "android"},
      {"Windows", "win"}, {"mac os", "win"},   {"iOS", "win"},
      {"", ""}};
  for (auto [platform, name] : cases) {
    EXPECT_EQ(platform_asset_name(platform), name) << platform;
    const QImage img = getPlatformImage(platform, 32);
    ASSERT_FALSE(img.isNull()) << platform;
    EXPECT_EQ(img.size(), QSize(32, 32)) << platform;
    if (*name)
      EXPECT_GT(coverage(img).covered, 40) << platform;
    else
      EXPECT_EQ(coverage(img).covered, 0);  // the box of the size, nothing in it
  }
  // The four drawings differ from each other.
  EXPECT_NE(getPlatformImage("Mac OS", 32), getPlatformImage("Linux", 32));
  EXPECT_NE(getPlatformImage("Android", 32), getPlatformImage("Windows", 32));
}

TEST(Assets, TheColourFilterPaintsTheShapeInOneColourAndNoneLeavesItAsDrawn) {
  testing::gui_app();
  EXPECT_EQ(svgColor(std::nullopt), std::nullopt);
  EXPECT_EQ(svgColor(QColor()), std::nullopt);
  auto red = svgColor(QColor(0xFF, 0, 0));
  ASSERT_TRUE(red);
  EXPECT_EQ(red->mode, QPainter::CompositionMode_SourceIn);
  const QImage plain = getPlatformImage("Linux", 48);
  const QImage tinted = getPlatformImage("Linux", 48, red);
  const Coverage p = coverage(plain), t = coverage(tinted, 0xFF0000);
  EXPECT_EQ(p.covered, t.covered);  // the same shape
  EXPECT_TRUE(t.all_of_colour);
  EXPECT_FALSE(coverage(plain, 0xFF0000).all_of_colour);  // drawn black
}

TEST(Assets, TheIconIsTheImageOrElseTheVectorOfTheSameSize) {
  testing::gui_app();
  const QImage png = loadIcon(64);
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(64, 64));
  EXPECT_GT(coverage(png).covered, 64 * 64 / 2);
  EXPECT_TRUE(loadIcon(0).isNull());
  // A directory with only the vector asset: the icon is drawn from it.
  quillon_testing::TempDir dir;
  const QString root = QString::fromStdString(dir.path().string()) + "/";
  ASSERT_TRUE(QFile::copy(kAssetRoot + "icon.svg", root + "icon.svg"));
  const QImage svg = loadIcon(40, root);
  ASSERT_FALSE(svg.isNull());
  EXPECT_EQ(svg.size(), QSize(40, 40));
  EXPECT_GT(coverage(svg).covered, 40 * 40 / 2);
  // An image that cannot be loaded counts as none.
  QFile broken(root + "icon.png");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a png");
  broken.close();
  EXPECT_EQ(loadIcon(40, root), svg);
  ASSERT_TRUE(QFile::remove(root + "icon.svg"));
  EXPECT_TRUE(loadIcon(40, root).isNull());
}

TEST(Assets, DisabledTextsTakeTheTitleColourAtSixtyPercent) {
  for (bool product : {false, true})
    for (bool dark : {false, true}) {
      Theme theme(product);
      theme.setDark(dark);
      EXPECT_EQ(disabledTextColor(theme, true), std::nullopt);
      auto c = disabledTextColor(theme, false);
      ASSERT_TRUE(c);
      EXPECT_NEAR(c->alphaF(), 0.6, 0.01);
      EXPECT_EQ(c->rgb() & 0xFFFFFF, theme.text().rgb() & 0xFFFFFF);
    }
}

TEST(Assets, TheProviderDrawsWhatTheSourceNames) {
  testing::gui_app();
  AssetImages provider;
  QSize size;
  const QUrl src = AssetImages::platform_source("Mac OS", QColor(0, 0, 0xFF));
  EXPECT_EQ(AssetImages::platform_source("", QColor(0, 0, 0xFF)), QUrl());
  ASSERT_TRUE(src.toString().startsWith("image://assets/platform/")) << src.toString().toStdString();
  // The id QML hands the provider: the source after "image://assets/".
  const QString id = src.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
  const QImage img = provider.requestImage(id, &size, QSize(36, 36));
  EXPECT_EQ(size, QSize(36, 36));
  EXPECT_EQ(img, getPlatformImage("Mac OS", 36, svgColor(QColor(0, 0, 0xFF))));
  EXPECT_TRUE(coverage(img, 0x0000FF).all_of_colour);
  EXPECT_EQ(provider.requestImage("icon", &size, QSize()).size(), QSize(24, 24));
  // An id it does not know is an empty box, never a failure.
  EXPECT_EQ(coverage(provider.requestImage("nothing/here", &size, QSize(16, 16))).covered, 0);
  EXPECT_EQ(provider.requestImage("icon", &size, QSize(100000, 100000)).width(), 1024);
}

}  // namespace
}  // namespace ui_core
