#include <gtest/gtest.h>

#include "macos/capture.hpp"
#include "testing/log_capture.hpp"
#include "testing/testing.hpp"

namespace {

using namespace std::chrono_literals;
constexpr const char* kCapture = "libcorvella::screen_capture::quartz";

std::function<std::string(const std::string&)> option(std::string v) {
  return [v](const std::string& key) { return key == "vqk-mac-frame-trace" ? v : std::string(); };
}

struct CaptureRig {
  macos::FeedableDisplayStreams streams;
  macos::VirtualClock clock;
  std::unique_ptr<macos::QuartzCapturer> cap;

  explicit CaptureRig(std::string trace = "Y") {
    auto c = macos::QuartzCapturer::create({streams, clock, option(trace)}, 9, 1280, 800);
    EXPECT_TRUE(c) << (c ? "" : c.error().message);
    if (c) cap = std::move(*c);
  }
  macos::QuartzCapturer::Shared& shared() { return *cap->shared(); }
  std::uint64_t arrived() {
    std::lock_guard lk(shared().trace_mu);
    return shared().trace ? shared().trace->arrived : 0;
  }
  // Feeds one frame and waits until the handler has put it into the slot.
  void feed(macos::Surface& s, std::optional<macos::StreamUpdate> u = {}) {
    ASSERT_TRUE(streams.feed(macos::FrameStatus::Complete, &s, u));
    ASSERT_TRUE(quillon_testing::wait_until([&] {
      std::lock_guard lk(shared().slot_mu);
      return shared().slot && shared().slot->surface == &s;
    }));
  }
};

}  // namespace

TEST(FrameTrace, OnlyExactlyYSwitchesItOn) {
  macos::VirtualClock clock;
  for (auto v : {"", "y", "YES", "N"}) EXPECT_FALSE(macos::frame_trace_new(option(v), clock)) << v;
  auto t = macos::frame_trace_new(option("Y"), clock);
  ASSERT_TRUE(t);
  EXPECT_GE(t->samples.capacity(), 512u);
  EXPECT_EQ(t->last_report, clock.mono_now());
}

TEST(FrameTrace, StreamSetUp) {
  CaptureRig r;
  auto made = r.streams.created();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].display, 9u);
  EXPECT_EQ(made[0].width, 1280u);
  EXPECT_EQ(made[0].height, 800u);
  EXPECT_EQ(made[0].pixel_format, 0x42475241u);
  EXPECT_EQ(made[0].props, (macos::StreamProperties{false, true, 0.0, 3}));
  EXPECT_EQ(r.streams.live_streams(), 1);

  macos::FeedableDisplayStreams failing;
  failing.start_result = 1003;
  macos::VirtualClock clock;
  auto c = macos::QuartzCapturer::create({failing, clock, option("Y")}, 1, 10, 10);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "display stream failed to start: error 1003");
}

TEST(FrameTrace, ReplacedFramesAreCountedAndReleased) {
  macos::Surface first, second;  // outlive the rig, which releases the last frame
  CaptureRig r;
  r.feed(first, macos::StreamUpdate{4});
  EXPECT_EQ(first.retains(), 1);
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(first.locks(), 1);
  r.feed(second);
  EXPECT_EQ(first.retains(), 0);
  EXPECT_EQ(first.use_count(), 0);
  EXPECT_EQ(first.locks(), 0);
  {
    std::lock_guard lk(r.shared().trace_mu);
    EXPECT_EQ(r.shared().trace->arrived, 2u);
    EXPECT_EQ(r.shared().trace->replaced, 1u);
  }
  {
    std::lock_guard lk(r.shared().slot_mu);
    EXPECT_FALSE(r.shared().slot->has_update);
    EXPECT_TRUE(r.shared().slot->arrival.has_value());
  }
  // Idle and blank updates change nothing.
  r.streams.feed(macos::FrameStatus::Idle, nullptr);
  r.streams.feed(macos::FrameStatus::Blank, nullptr);
  r.cap.reset();  // waits for the stopped status, then releases the last frame
  EXPECT_EQ(second.retains(), 0);
  EXPECT_EQ(second.locks(), 0);
  EXPECT_EQ(r.streams.live_streams(), 0);
}

TEST(FrameTrace, WithoutTraceFramesCarryNoArrivalTime) {
  macos::Surface s;  // outlives the rig, which releases the last frame
  CaptureRig r("y");
  r.feed(s, macos::StreamUpdate{2});
  std::lock_guard lk(r.shared().slot_mu);
  EXPECT_FALSE(r.shared().slot->arrival.has_value());
  EXPECT_TRUE(r.shared().slot->has_update);
  EXPECT_EQ(r.shared().slot->dirty_rects, 2u);
  EXPECT_FALSE(r.shared().trace.has_value());
}

TEST(FrameTrace, ReportComesWithTheFirstFrameAfterFiveSeconds) {
  macos::testing::LogCapture logs;
  macos::Surface a, b, c;  // outlive the rig, which releases the last frame
  CaptureRig r;
  r.feed(a);
  r.clock.advance(4999ms);
  r.feed(b);
  EXPECT_TRUE(logs.lines(kCapture).empty());
  r.clock.advance(1ms);
  r.feed(c);
  EXPECT_EQ(logs.lines(kCapture),
            (std::vector<std::string>{
                "capture frame trace: seconds=5.000 arrived=3 replaced=2 taken=0 kept=0 "
                "age_ms_p50=0.000 p95=0.000 max=0.000 scope=first_kept"}));
  EXPECT_EQ(r.arrived(), 0u);  // a new period
}

TEST(FrameTrace, Percentiles) {
  macos::testing::LogCapture logs;
  macos::VirtualClock clock;
  struct Row {
    std::vector<double> samples;
    std::string tail;
  } rows[] = {
      {{7.25}, "kept=1 age_ms_p50=7.250 p95=7.250 max=9.500 scope=first_kept"},
      {{}, "kept=0 age_ms_p50=0.000 p95=0.000 max=9.500 scope=first_kept"},
      {[] {
         std::vector<double> v;
         for (int i = 100; i >= 0; --i) v.push_back(i);  // 0 to 100, unsorted
         return v;
       }(),
       "kept=101 age_ms_p50=50.000 p95=95.000 max=9.500 scope=first_kept"},
  };
  for (const auto& row : rows) {
    logs.clear();
    auto t = *macos::frame_trace_new(option("Y"), clock);
    t.samples = row.samples;
    t.taken = 4;
    t.max = 9.5;
    macos::frame_trace_report(t, clock.mono_now() + 6s);
    ASSERT_EQ(logs.lines(kCapture).size(), 1u);
    EXPECT_EQ(logs.lines(kCapture)[0],
              "capture frame trace: seconds=6.000 arrived=0 replaced=0 taken=4 " + row.tail);
    EXPECT_TRUE(t.samples.empty());
    EXPECT_EQ(t.taken, 0u);
    EXPECT_EQ(t.max, 0.0);
  }
  // A clock that went backwards counts as no time.
  auto t = *macos::frame_trace_new(option("Y"), clock);
  logs.clear();
  macos::frame_trace_report(t, clock.mono_now() - 10s);
  EXPECT_TRUE(logs.lines(kCapture).empty());
}
