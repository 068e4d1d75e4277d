/*
 * Drives the cursor lookup with an in-memory cache and checks the size and hot spot of the cursor
 * it returns, the keys it leaves behind and the restores it asks for. Refused PNGs and raw pixel
 * buffers have tests of their own. The cursor tests call gui_app first, because pixmaps need a
 * running GUI application.
 */
#include "ui_core/custom_cursors.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPixmap>

#include <set>
#include <vector>

#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

QByteArray png(int w, int h, QColor c = Qt::red) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(c);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "PNG");
  return out;
}

// Keeps keys as the session's cursor model does, and records what it was told.
struct FakeCache : CursorCache {
  std::set<QString> keys;
  std::optional<QString> last;
  std::vector<QString> restored, registered_ids;
  // Id and scale together form the key: id 7 at scale 1 gives "7_1" and at scale 2 "7_2".
  QString nativeKey(const CursorData& d, double scale) override { return d.id + "_" + QString::number(scale); }
  bool hasKey(const QString& k) const override { return keys.count(k) != 0; }
  void addKey(const QString& k) override { keys.insert(k); }
  void registered(const CursorData& d) override { registered_ids.push_back(d.id); }
  void restorePixels(const QString& id) override { restored.push_back(id); }
  void shown(const CursorData& d, const QString& k) override {
    // A shape with id "-2" is not remembered, so a later call without data still finds the key
    // shown before it.
    if (d.id != "-2") last = k;
  }
  std::optional<QString> lastShownKey() const override { return last; }
};

TEST(CustomCursors, ACursorIsRegisteredOnceAndReleasedBytesKeepThePreviousOne) {
  ui_core::testing::gui_app();
  CustomCursors facility;
  FakeCache cache;
  EXPECT_FALSE(build_cursor_of_cache(facility, cache, nullptr, 1)) << "nothing shown yet: the view decides";

  // The fractional hot spot shows the truncation: 3.6 and 1.2 become 3 and 1.
  CursorData arrow{"7", png(16, 24), 16, 24, 3.6, 1.2};
  ShownCursor c = build_cursor_of_cache(facility, cache, &arrow, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pixmap().size(), QSize(16, 24));
  EXPECT_EQ(c->hotSpot(), QPoint(3, 1));
  // The second call finds "7_1" in the cache and skips registration, so registered_ids keeps its
  // single entry.
  EXPECT_TRUE(build_cursor_of_cache(facility, cache, &arrow, 1));
  EXPECT_EQ(cache.registered_ids, std::vector<QString>{"7"}) << "registered once";
  EXPECT_EQ(facility.size(), 1);

  // Another shape whose bytes were released: restored, and the arrow stays meanwhile.
  CursorData hand{"9", std::nullopt, 20, 20, 5, 5};
  c = build_cursor_of_cache(facility, cache, &hand, 1);
  EXPECT_EQ(cache.restored, std::vector<QString>{"9"});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pixmap().size(), QSize(16, 24));
  // The earlier call did not add "9_1", so with the bytes back the same shape is registered now.
  hand.image = png(20, 20, Qt::blue);
  c = build_cursor_of_cache(facility, cache, &hand, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->pixmap().size(), QSize(20, 20));
  EXPECT_EQ(build_cursor_of_cache(facility, cache, nullptr, 1)->pixmap().size(), QSize(20, 20));
  // The same shape at another scale has its own key.
  build_cursor_of_cache(facility, cache, &arrow, 2);
  // The three keys are "7_1", "9_1" and "7_2".
  EXPECT_EQ(facility.size(), 3);
}

TEST(CustomCursors, AnImageThatIsNoPngOfItsSizeIsNotRegistered) {
  ui_core::testing::gui_app();
  struct Case {
    const char* name;
    CursorData data;
  };
  // Every row breaks one condition of registerCursor. A hot spot at 4 in a width of 4 is just past
  // the last column, and the 8 by 8 PNG decodes well but contradicts its declared size.
  const Case cases[] = {
      {"not a png", {"1", QByteArray("GIF89a"), 4, 4, 0, 0}},
      {"other size", {"2", png(8, 8), 4, 4, 0, 0}},
      {"hot spot outside", {"3", png(4, 4), 4, 4, 4, 0}},
      {"negative hot spot", {"4", png(4, 4), 4, 4, -1, 0}},
      {"nan hot spot", {"5", png(4, 4), 4, 4, std::nan(""), 0}},
      {"empty", {"6", png(4, 4), 0, 0, 0, 0}},
  };
  for (const auto& k : cases) {
    // A new facility and cache per row, so the counts below belong to that row alone.
    CustomCursors facility;
    FakeCache cache;
    EXPECT_FALSE(build_cursor_of_cache(facility, cache, &k.data, 1)) << k.name;
    EXPECT_EQ(facility.size(), 0) << k.name;
    // Asked once: a bad image is not decoded again at every move.
    EXPECT_EQ(cache.keys.size(), 1u) << k.name;
  }
}

TEST(PixelImages, PackedRgbaAndBgraOfExactlyTheirSize) {
  // The length is given explicitly because the literal contains zero bytes, at which a plain C
  // string would end.
  const QByteArray rgba("\xff\x00\x00\xff\x00\x00\xff\x80", 8);  // red, then half-transparent blue
  auto img = decode_image_from_pixels(rgba, 2, 1, PixelFormat::Rgba8888);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelColor(0, 0), QColor(255, 0, 0, 255));
  EXPECT_EQ(img->pixelColor(1, 0), QColor(0, 0, 255, 0x80));
  img = decode_image_from_pixels(rgba, 2, 1, PixelFormat::Bgra8888);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelColor(0, 0), QColor(0, 0, 255, 255)) << "B G R A in memory";
  // Two by one pixels need exactly 8 bytes, so 7 and 9 both fail. For -2 by -1 the product is also
  // 8, which leaves only the sign check to refuse it. Sides of 65536 need 2^34 bytes against the 8
  // given.
  for (auto [w, h, bytes] : {std::tuple{2, 1, 7}, {2, 1, 9}, {0, 1, 0}, {-2, -1, 8}, {1 << 16, 1 << 16, 8}})
    EXPECT_FALSE(decode_image_from_pixels(QByteArray(bytes, '\0'), w, h, PixelFormat::Rgba8888)) << w << "x" << h;
}

}  // namespace
}  // namespace ui_core
