#include "core_frames/frame_slot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "core_frames/pattern.hpp"

namespace core_frames {
namespace {

std::uint64_t checksum(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

TEST(FrameSlot, LendsOneFrameAtATime) {
  FrameSlot slot;
  EXPECT_EQ(slot.begin_draw(0), nullptr);
  EXPECT_EQ(slot.lent_size(), 0u);
  EXPECT_EQ(slot.lent_pixels(), nullptr);
  EXPECT_FALSE(slot.release());

  std::uint8_t* first = slot.begin_draw(16);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(slot.begin_draw(16), nullptr) << "a second drawer while one draws";
  EXPECT_EQ(slot.lent_size(), 0u) << "nothing is lent while it is drawn";
  std::memset(first, 7, 16);
  ASSERT_TRUE(slot.finish_draw(true));
  EXPECT_EQ(slot.lent_size(), 16u);
  EXPECT_EQ(slot.lent_pixels(), first);
  EXPECT_EQ(slot.begin_draw(16), nullptr) << "no next frame while the UI holds one";

  EXPECT_TRUE(slot.release());
  EXPECT_FALSE(slot.release());
  // The same size keeps the buffer and its bytes; a frame drawn but not announced is
  // never lent.
  std::uint8_t* again = slot.begin_draw(16);
  EXPECT_EQ(again, first);
  EXPECT_EQ(again[15], 7);
  EXPECT_FALSE(slot.finish_draw(false));
  EXPECT_EQ(slot.lent_size(), 0u);

  // A new size gets a new buffer; the lent frame is the new one.
  std::uint8_t* bigger = slot.begin_draw(64);
  ASSERT_NE(bigger, nullptr);
  std::memset(bigger, 9, 64);
  ASSERT_TRUE(slot.finish_draw(true));
  EXPECT_EQ(slot.lent_size(), 64u);
  EXPECT_EQ(slot.lent_pixels()[63], 9);

  // An announcement the stream refused is taken back.
  slot.withdraw();
  EXPECT_EQ(slot.lent_size(), 0u);
  ASSERT_NE(slot.begin_draw(64), nullptr);
  EXPECT_TRUE(slot.finish_draw(true));

  slot.close();
  EXPECT_TRUE(slot.closed());
  EXPECT_EQ(slot.lent_pixels(), nullptr);
  EXPECT_EQ(slot.begin_draw(64), nullptr);
  slot.close();
}

// A drawing thread against the UI's thread: every frame the UI reads has, from the
// announcement until its release, exactly the bytes that were announced.
TEST(FrameSlot, BytesStayAsAnnouncedUntilTheirRelease) {
  FrameSlot slot;
  constexpr int kFrames = 400;
  std::atomic<std::uint64_t> announced_sum{0};
  std::atomic<bool> stop{false};
  std::thread drawer([&] {
    for (int n = 1; n <= kFrames && !stop.load();) {
      // Two sizes in turn, so that buffers are replaced while frames go back and forth.
      const int w = (n % 50 < 25) ? 64 : 96, h = 48;
      std::uint8_t* p = slot.begin_draw(static_cast<std::size_t>(w) * h * 4);
      if (!p) {
        std::this_thread::yield();
        continue;
      }
      draw_pattern(p, w, h, PatternState{static_cast<std::uint64_t>(n), "D", std::nullopt, ""});
      announced_sum.store(checksum(p, static_cast<std::size_t>(w) * h * 4));
      slot.finish_draw(true);
      ++n;
    }
  });
  int taken = 0, mismatches = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (taken < kFrames && std::chrono::steady_clock::now() < deadline) {
    std::size_t size = slot.lent_size();
    const std::uint8_t* p = slot.lent_pixels();
    if (size == 0 || !p) {
      std::this_thread::yield();
      continue;
    }
    const std::uint64_t at_announce = announced_sum.load();
    if (checksum(p, size) != at_announce) ++mismatches;
    std::this_thread::yield();  // the drawer gets its chance to misbehave
    if (checksum(p, size) != at_announce) ++mismatches;
    EXPECT_TRUE(slot.release());
    ++taken;
  }
  stop = true;
  drawer.join();
  EXPECT_EQ(taken, kFrames);
  EXPECT_EQ(mismatches, 0);
}

// A close while a frame is being drawn waits for the draw to end before it frees the
// buffer; the draw's end reports that nothing was announced.
TEST(FrameSlot, CloseWaitsForTheDrawInProgress) {
  FrameSlot slot;
  constexpr std::size_t kSize = 1u << 20;
  std::promise<void> drawing, closing;
  std::atomic<bool> close_returned{false};
  bool returned_before_the_draw_ended = true;
  bool announced = true;
  std::thread drawer([&] {
    std::uint8_t* p = slot.begin_draw(kSize);
    ASSERT_NE(p, nullptr);
    drawing.set_value();
    closing.get_future().wait();
    for (int round = 0; round < 8; ++round) std::memset(p, round, kSize);
    // The draw ends only once the close waits for it (bounded), however late the closing
    // thread gets the CPU.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!slot.closing() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(slot.closing());
    returned_before_the_draw_ended = close_returned.load();
    announced = slot.finish_draw(true);
  });
  drawing.get_future().wait();
  std::thread closer([&] {
    closing.set_value();
    slot.close();
    close_returned = true;
  });
  closer.join();
  drawer.join();
  EXPECT_FALSE(returned_before_the_draw_ended);
  EXPECT_FALSE(announced);
  EXPECT_TRUE(slot.closed());
  EXPECT_EQ(slot.begin_draw(kSize), nullptr);
  EXPECT_EQ(slot.lent_pixels(), nullptr);
}

TEST(Pattern, TheRedBlockIsRedInBgraOrder) {
  constexpr int w = 320, h = 180;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
  draw_pattern(frame.data(), w, h, PatternState{3, "DISPLAY 1", std::pair{200, 100}, "hello"});
  Square block = red_block(w, h);
  // A corner of the block (the "R" sits in its middle).
  EXPECT_EQ(pixel_at(frame.data(), w, block.x + 1, block.y + 1), kPatternRed);
  EXPECT_EQ(frame[(static_cast<std::size_t>(block.y + 1) * w + block.x + 1) * 4 + 2], 0xff)
      << "red is byte 2";
  EXPECT_EQ(pixel_at(frame.data(), w, 200, 100), kPatternCrosshair);
  EXPECT_EQ(pixel_at(frame.data(), w, 300, 100), kPatternBackground);
  // The white block mirrors the red one in the bottom-right corner.
  const Square white = white_block(w, h);
  EXPECT_EQ(white.x + white.size, w - block.x);
  EXPECT_EQ(white.y + white.size, h - block.y);
  EXPECT_EQ(white.size, block.size);
  for (auto [x, y] : {std::pair{white.x, white.y}, {white.x + white.size - 1, white.y + white.size - 1}})
    EXPECT_EQ(pixel_at(frame.data(), w, x, y), kPatternWhite) << x << "," << y;
  EXPECT_EQ(pixel_at(frame.data(), w, white.x - 1, white.y + 1), kPatternBackground);
  EXPECT_EQ(pixel_at(frame.data(), w, 36, 0), kPatternBar) << "the bar stands at 12 px per frame";
}

}  // namespace
}  // namespace core_frames

namespace core_frames {
namespace {

// Unregistering waits for the draw into the old texture; after it no draw starts there.
TEST(TextureTarget, UnregisteringWaitsForTheDrawInProgress) {
  TextureTarget target;
  EXPECT_EQ(target.begin_draw(), 0u);
  target.set(42);
  ASSERT_EQ(target.begin_draw(), 42u);
  EXPECT_EQ(target.begin_draw(), 0u) << "one draw at a time";
  std::atomic<bool> drawing{true};
  bool drawing_when_set_returned = true;
  std::thread unregister([&] {
    target.set(0);
    drawing_when_set_returned = drawing.load();
  });
  std::vector<std::uint8_t> sink(1u << 20);
  for (int round = 0; round < 8; ++round) std::memset(sink.data(), round, sink.size());
  drawing = false;
  target.end_draw();
  unregister.join();
  EXPECT_FALSE(drawing_when_set_returned);
  EXPECT_EQ(target.begin_draw(), 0u);
  EXPECT_EQ(target.handle(), 0u);
}

}  // namespace
}  // namespace core_frames
