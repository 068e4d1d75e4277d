// The delegate's buffer rules and the loader's OS gate, with a fake platform and fake
// sample buffers.
#include "capture/screen_capture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace capture {
namespace {

// Keys are the addresses of these names' first characters.
class FakePlatform : public CapturePlatform {
 public:
  int major = 15;
  bool library_opens = true;
  int opens = 0;
  std::vector<std::string> lines;
  int os_major_version() override { return major; }
  void* open_library(const char* path, std::string& error) override {
    ++opens;
    EXPECT_STREQ(path, kScreenCaptureKitPath);
    if (!library_opens) {
      error = "image not found";
      return nullptr;
    }
    return this;
  }
  const void* find_symbol(void*, std::string_view name) override {
    for (auto k : {kFrameInfoStatus, kFrameInfoDirtyRects, kFrameInfoDisplayTime})
      if (k == name) return k.data();
    return nullptr;
  }
  void log_line(std::string line) override { lines.push_back(std::move(line)); }
};

struct FakeAttachments : FrameAttachments {
  std::map<const void*, std::int64_t> numbers;
  std::map<const void*, std::size_t> arrays;
  std::optional<std::int64_t> integer(const void* k) const override {
    auto it = numbers.find(k);
    return it == numbers.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::uint64_t> unsigned_integer(const void* k) const override {
    auto v = integer(k);
    return v ? std::optional(static_cast<std::uint64_t>(*v)) : std::nullopt;
  }
  std::optional<std::size_t> array_count(const void* k) const override {
    auto it = arrays.find(k);
    return it == arrays.end() ? std::nullopt : std::optional(it->second);
  }
};

struct FakeBuffer : SampleBuffer {
  bool valid = true;
  std::optional<FakeAttachments> attachments;
  void* surface = nullptr;
  bool is_valid() const override { return valid; }
  const FrameAttachments* first_attachments() const override {
    return attachments ? &*attachments : nullptr;
  }
  void* io_surface() const override { return surface; }
};

struct Delivered {
  void* surface;
  std::int64_t dirty;
  std::uint64_t time;
};

class ScreenCapture : public ::testing::Test {
 protected:
  std::optional<Delivered> deliver(const FakeBuffer& b, int type = kOutputTypeScreen) {
    std::optional<Delivered> got;
    capture.set_frame([&](void* s, std::int64_t d, std::uint64_t t) { got = Delivered{s, d, t}; });
    capture.did_output_sample_buffer(b, type);
    return got;
  }
  FakeBuffer complete(std::int64_t status = 0) {
    FakeBuffer b;
    b.surface = &surface_;
    b.attachments.emplace();
    b.attachments->numbers[kFrameInfoStatus.data()] = status;
    return b;
  }
  int surface_ = 0;
  std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
  std::shared_ptr<ScreenCaptureKit> kit = std::make_shared<ScreenCaptureKit>(platform);
  VqkScreenCapture capture{kit, platform};
};

TEST_F(ScreenCapture, CompleteFrameReachesTheHandler) {
  FakeBuffer b = complete();
  b.attachments->arrays[kFrameInfoDirtyRects.data()] = 3;
  b.attachments->numbers[kFrameInfoDisplayTime.data()] = 123456789;
  auto got = deliver(b);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->surface, &surface_);
  EXPECT_EQ(got->dirty, 3);
  EXPECT_EQ(got->time, 123456789u);
  // Without dirty rectangles or display time: -1 and 0.
  got = deliver(complete());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->dirty, -1);
  EXPECT_EQ(got->time, 0u);
  EXPECT_FALSE(capture.failed());
  EXPECT_EQ(platform->opens, 1);
}

TEST_F(ScreenCapture, BuffersThatAreIgnored) {
  FakeBuffer idle = complete(1);
  FakeBuffer invalid = complete();
  invalid.valid = false;
  FakeBuffer no_attachments = complete();
  no_attachments.attachments.reset();
  FakeBuffer no_status = complete();
  no_status.attachments->numbers.clear();
  for (const FakeBuffer* b : {&idle, &invalid, &no_attachments, &no_status})
    EXPECT_FALSE(deliver(*b));
  EXPECT_FALSE(deliver(complete(), 1));  // audio output
  capture.set_frame(nullptr);
  capture.did_output_sample_buffer(complete(), kOutputTypeScreen);
  EXPECT_FALSE(capture.failed());
}

TEST_F(ScreenCapture, CompleteFrameWithoutSurfaceFails) {
  FakeBuffer b = complete();
  b.surface = nullptr;
  EXPECT_FALSE(deliver(b));
  EXPECT_TRUE(capture.failed());
  EXPECT_TRUE(deliver(complete()));  // the flag is never reset, frames still pass
  EXPECT_TRUE(capture.failed());
}

TEST_F(ScreenCapture, StopSetsFailedAndLogs) {
  capture.did_stop_with_error("The user stopped the stream");
  EXPECT_TRUE(capture.failed());
  ASSERT_EQ(platform->lines.size(), 1u);
  EXPECT_EQ(platform->lines[0], "Quillon ScreenCaptureKit stopped: The user stopped the stream");
}

TEST_F(ScreenCapture, BeforeOs15NothingIsLoadedAndEveryBufferIsIgnored) {
  platform->major = 14;
  EXPECT_FALSE(deliver(complete()));
  EXPECT_FALSE(deliver(complete()));
  EXPECT_EQ(platform->opens, 0);
  EXPECT_TRUE(platform->lines.empty());
  EXPECT_FALSE(capture.failed());
}

TEST_F(ScreenCapture, FrameworkThatDoesNotOpenIsLoggedOnce) {
  platform->library_opens = false;
  EXPECT_FALSE(deliver(complete()));
  EXPECT_FALSE(deliver(complete()));
  EXPECT_EQ(platform->opens, 1);
  ASSERT_EQ(platform->lines.size(), 1u);
  EXPECT_EQ(platform->lines[0], "Quillon ScreenCaptureKit unavailable: image not found");
}

}  // namespace
}  // namespace capture
