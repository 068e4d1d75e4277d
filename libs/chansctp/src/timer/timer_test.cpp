/*
 * Drives both timers on a virtual clock and checks when their callbacks come. Fixture hands the
 * timers a weak reference to a Recorder, which notes the time of each callback. The tests hold the
 * recorder's mutex around start and stop, as the timers require, and release it before running the
 * clock because an expiry locks it itself.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "timer/ack_timer.hpp"
#include "timer/rtx_timer.hpp"

namespace chansctp {
namespace {

using namespace std::chrono_literals;

// Records callbacks with the virtual time at which they came.
struct Recorder : TimerObserver {
  std::mutex mu;
  std::shared_ptr<VirtualClock> clock;
  TimePoint start;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> timeouts;  // (ms since start, n_rtos)
  std::vector<std::uint64_t> failures, acks;
  RtxTimer* restart_on_timeout = nullptr;
  std::mutex& association_lock() override { return mu; }
  std::uint64_t ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start).count());
  }
  void on_retransmission_timeout(RtxTimerKind, std::uint64_t n) override {
    timeouts.emplace_back(ms(), n);
  }
  void on_retransmission_failure(RtxTimerKind) override { failures.push_back(ms()); }
  void on_ack_timeout() override { acks.push_back(ms()); }
  void after_unlock() override {}
};

struct Fixture {
  boost::asio::io_context io;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  Fixture() {
    rec->clock = clock;
    rec->start = clock->now();
  }
  TimerContext ctx() { return TimerContext{rec, clock, io.get_executor()}; }
  // The condition is never true, so the clock runs for the whole of d.
  void run(Duration d) {
    clock->run_until(
        io, [] { return false; }, d);
  }
};

TEST(RtxTimer, Intervals) {
  EXPECT_EQ(RtxTimer::interval_ms(500, 0), 500u);
  EXPECT_EQ(RtxTimer::interval_ms(500, 6), 32000u);
  EXPECT_EQ(RtxTimer::interval_ms(500, 7), 60000u);  // 64000 is capped
  EXPECT_EQ(RtxTimer::interval_ms(40000, 1), 60000u);
  EXPECT_EQ(RtxTimer::interval_ms(1, 31), 60000u);
  // 30 is the largest count that is really shifted; 2^30 is above the cap, so 60000 is expected.
  EXPECT_EQ(RtxTimer::interval_ms(1, 30), 1u << 30 > 60000 ? 60000u : 1u << 30);
}

TEST(RtxTimer, BacksOffThenFails) {
  Fixture f;
  RtxTimer t(f.ctx(), RtxTimerKind::T1Init, 8);
  {
    std::lock_guard lk(f.rec->mu);
    EXPECT_TRUE(t.start(500));
    EXPECT_FALSE(t.start(100));  // running: keeps its interval
  }
  f.run(300s);
  // Each time is the sum of the waits so far: 500, then 1000, 2000 and so on up to 32000, then
  // 60000 at the cap.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> want = {
      {500, 1}, {1500, 2}, {3500, 3}, {7500, 4}, {15500, 5}, {31500, 6}, {63500, 7}, {123500, 8}};
  EXPECT_EQ(f.rec->timeouts, want);
  // The ninth wait is capped too: 123500 + 60000.
  EXPECT_EQ(f.rec->failures, (std::vector<std::uint64_t>{183500}));
  EXPECT_FALSE(t.is_running());
}

TEST(RtxTimer, StopAndRestartResetTheBackOff) {
  Fixture f;
  RtxTimer t(f.ctx(), RtxTimerKind::T3Rtx, 0);
  {
    std::lock_guard lk(f.rec->mu);
    t.start(100);
  }
  f.run(350ms);  // expiries at 100 and 300
  {
    std::lock_guard lk(f.rec->mu);
    t.stop();
    t.start(100);
  }
  f.run(150ms);  // next one 100 ms after the restart, not 400 ms
  ASSERT_EQ(f.rec->timeouts.size(), 3u);
  // 350 + 100 = 450, with the count back at 1. The following wait of 200 ms would end at 650, past
  // this run.
  EXPECT_EQ(f.rec->timeouts[2], (std::pair<std::uint64_t, std::uint64_t>{450, 1}));
  {
    std::lock_guard lk(f.rec->mu);
    t.stop();
  }
  f.run(10s);
  EXPECT_EQ(f.rec->timeouts.size(), 3u);
  EXPECT_TRUE(f.rec->failures.empty());
}

TEST(RtxTimer, ObserverGoneEndsQuietly) {
  Fixture f;
  RtxTimer t(f.ctx(), RtxTimerKind::T3Rtx, 0);
  {
    std::lock_guard lk(f.rec->mu);
    t.start(100);
  }
  auto weak = std::weak_ptr<Recorder>(f.rec);
  // Drops the only strong reference, as the timer's context holds a weak one; the pending alarm
  // then finds no observer.
  f.rec.reset();
  f.run(1s);
  EXPECT_TRUE(weak.expired());
}

TEST(AckTimer, OneExpiryAfterTheFirstStart) {
  Fixture f;
  AckTimer t(f.ctx());
  {
    std::lock_guard lk(f.rec->mu);
    t.start();
  }
  f.run(150ms);
  {
    std::lock_guard lk(f.rec->mu);
    // Had this start set a new deadline, the acknowledgement would come at 350 instead of 200.
    t.start();  // keeps the pending deadline
  }
  f.run(1s);
  EXPECT_EQ(f.rec->acks, (std::vector<std::uint64_t>{200}));
}

}  // namespace
}  // namespace chansctp
