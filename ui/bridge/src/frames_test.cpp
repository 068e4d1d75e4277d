// The hand-over against a core that lends what each case gives: every item ends in
// exactly one sessionNextRgba, and the bytes are read only when there are some; a picture
// another window left stands in until a display's own first frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/frame_view.hpp"
#include "bridge/frames.hpp"
#include "core_abi/dispatch.hpp"
#include "qt_testing.hpp"

namespace bridge {
namespace {

struct LendingCore : core_abi::Core {
  std::uint64_t size = 0;
  const std::uint8_t* pixels = nullptr;
  bool size_fails = false, release_fails = false;
  int size_calls = 0, releases = 0, reads = 0;

  void on_async(std::int64_t port, core_abi::Call call) override {
    core_abi::post_ok(port, core_abi::default_value(call.spec().result));
  }
  void on_stream(std::int64_t, core_abi::Call) override {}
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    if (call.op == ui_abi::Op::sessionGetRgbaSize) {
      ++size_calls;
      if (size_fails) return std::unexpected(std::string("no frame store"));
      return ui_abi::Value{static_cast<std::int64_t>(size)};
    }
    if (call.op == ui_abi::Op::sessionNextRgba) {
      ++releases;
      if (release_fails) return std::unexpected(std::string("gone"));
    }
    return core_abi::default_value(call.spec().result);
  }
  const std::uint8_t* frame_pixels(const std::string& id, std::uint64_t display) override {
    ++reads;
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(display, 2u);
    return pixels;
  }
};

TEST(FrameHandOver, EveryItemIsGivenBackOnce) {
  testing::app();
  std::vector<std::uint8_t> frame(1920u * 1080u * 4u);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    const char* name;
    std::uint64_t size;
    bool pixels, size_fails, release_fails;
    QSize reported;
    QSize drawn;  // empty: nothing drawn
    int reads;
  };
  const Case cases[] = {
      {"full frame", frame.size(), true, false, false, {1920, 1080}, {1920, 1080}, 1},
      {"half size found by its proportions",
       2'073'600,
       true,
       false,
       false,
       {1920, 1080},
       {960, 540},
       1},
      {"size 0: no read", 0, true, false, false, {1920, 1080}, {}, 0},
      {"no pixels", frame.size(), false, false, false, {1920, 1080}, {}, 1},
      {"too few bytes for any size", 1000, true, false, false, {1920, 1080}, {}, 1},
      {"no size of those proportions: the reported one",
       100 * 100 * 4 + 28,
       true,
       false,
       false,
       {100, 100},
       {100, 100},
       1},
      {"the size call fails", frame.size(), true, true, false, {1920, 1080}, {}, 0},
      {"the release fails", frame.size(), true, false, true, {1920, 1080}, {1920, 1080}, 1},
      {"a display of no size", frame.size(), true, false, false, {0, 0}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LendingCore core;
    core.size = c.size;
    core.pixels = c.pixels ? frame.data() : nullptr;
    core.size_fails = c.size_fails;
    core.release_fails = c.release_fails;
    core_abi::install_core(&core);
    {
      BridgeWindow window;
      CorvellaImpl impl(window);
      RgbaReader reader;
      ASSERT_TRUE(reader.available());
      QImage image;
      const bool drawn = take_frame(impl, reader, QUuid::createUuid(), 2, c.reported, image);
      EXPECT_EQ(drawn, !c.drawn.isEmpty());
      if (drawn) {
        EXPECT_EQ(image.size(), c.drawn);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(std::memcmp(image.constBits(), frame.data(),
                              static_cast<std::size_t>(c.drawn.width()) * c.drawn.height() * 4),
                  0);
      }
      EXPECT_EQ(core.size_calls, 1);
      EXPECT_EQ(core.reads, c.reads);
      EXPECT_EQ(core.releases, 1);
    }
    core_abi::install_core(nullptr);
  }
}

// A picture another window of the session left is shown until the display's own first
// frame, never over one, and not once the source closed.
TEST(FrameHandOver, AnAdoptedPictureStandsInOnlyUntilTheDisplaysOwnFrame) {
  testing::app();
  std::vector<std::uint8_t> frame(64u * 32u * 4u, 0x40);
  LendingCore core;
  core.size = frame.size();
  core.pixels = frame.data();
  core_abi::install_core(&core);
  {
    BridgeWindow window;
    CorvellaImpl impl(window);
    QImage left(64, 32, QImage::Format_RGB32);
    left.fill(Qt::red);
    FrameSource source(impl, QUuid::createUuid());
    int changes = 0;
    QObject::connect(&source, &FrameSource::changed, [&changes](int) { ++changes; });
    EXPECT_FALSE(source.adopt(1, QImage())) << "no picture";
    EXPECT_TRUE(source.adopt(1, left));
    EXPECT_EQ(source.frames(1), 1u);
    EXPECT_EQ(source.image(1).cacheKey(), left.cacheKey()) << "the same picture, not a copy";
    EXPECT_FALSE(source.adopt(1, left)) << "the display has a picture";
    // A display that drew a frame of its own keeps it.
    source.setReported(2, QSize(64, 32));
    source.onItem(EventToUI{EventToUI::Rgba{2}});
    ASSERT_EQ(source.frames(2), 1u);
    EXPECT_FALSE(source.adopt(2, left));
    EXPECT_NE(source.image(2).cacheKey(), left.cacheKey());
    EXPECT_EQ(changes, 2);
    source.closed();
    EXPECT_FALSE(source.adopt(3, left));
  }
  core_abi::install_core(nullptr);
}

TEST(FrameHandOver, BgraBytesAreTheImagesPixelsAndTheBufferIsReused) {
  testing::app();
  // One blue, green, red, alpha pixel per byte order: red is byte 2.
  std::vector<std::uint8_t> frame(4u * 2u * 4u, 0);
  frame[2] = 0xff;          // (0,0) red
  frame[4 + 0] = 0xff;      // (1,0) blue
  frame[4 * 4 + 1] = 0xff;  // (0,1) green
  QImage image;
  ASSERT_TRUE(decode_frame(frame, {4, 2}, image));
  EXPECT_EQ(image.pixel(0, 0), qRgb(0xff, 0, 0));
  EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0xff));
  EXPECT_EQ(image.pixel(0, 1), qRgb(0, 0xff, 0));
  const uchar* buffer = image.constBits();
  frame[2] = 0;
  ASSERT_TRUE(decode_frame(frame, {4, 2}, image));
  EXPECT_EQ(image.constBits(), buffer) << "one copy into the same image";
  EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
  QImage shared = image;  // a second holder: the next frame goes to a new buffer
  ASSERT_TRUE(decode_frame(frame, {4, 2}, image));
  EXPECT_NE(image.constBits(), shared.constBits());
}

TEST(FrameDimensions, TheProportionSearch) {
  EXPECT_EQ(frame_dimensions(1920u * 1080u * 4u, {1920, 1080}), QSize(1920, 1080));
  EXPECT_EQ(frame_dimensions(2'073'600, {1920, 1080}), QSize(960, 540));
  EXPECT_EQ(frame_dimensions(1280u * 800u * 4u, {2560, 1600}), QSize(1280, 800));
  EXPECT_EQ(frame_dimensions(1366u * 768u * 4u, {1920, 1080}), QSize(1366, 768))
      << "within 0.02 of 16:9";
  EXPECT_EQ(frame_dimensions(1000u * 1000u * 4u, {1920, 1080}), QSize(1920, 1080))
      << "no candidate fits";
  EXPECT_EQ(frame_dimensions(0, {1920, 1080}), QSize(1920, 1080));
  EXPECT_EQ(frame_dimensions(400, {0, 1080}), QSize(0, 1080));
}

}  // namespace
}  // namespace bridge
