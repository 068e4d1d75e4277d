/*
 * Drives sctp_send_stats with hand-made time points, so no test has to sleep, and reads the
 * reports back from an in-memory log sink. One test shows that a level above information stops all
 * recording; the other runs two windows through the same struct and compares the exact text.
 */
#include "association/send_stats.hpp"

#include <gtest/gtest.h>

#include "jvq_common/base/log.hpp"

namespace chansctp {
namespace {

using namespace std::chrono_literals;
using jvq_common::log::Level;

struct SinkGuard {
  explicit SinkGuard(Level max) : sink(std::make_shared<jvq_common::log::MemorySink>(max)) {
    jvq_common::log::install_sink(sink, true);
  }
  // Takes the sink out again so that the next test does not log into it.
  ~SinkGuard() { jvq_common::log::install_sink(nullptr, true); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : sink->entries())
      if (e.target == kStatsTarget) out.push_back(e.message);
    return out;
  }
  std::shared_ptr<jvq_common::log::MemorySink> sink;
};

TEST(SendStats, NothingIsRecordedBelowInformation) {
  SinkGuard g(Level::Warn);
  TimePoint t0{std::chrono::hours(1)};
  SctpSendStats s(t0);
  // The time is already past the window, so a report would be due if the level check did not come
  // first.
  for (int i = 0; i < 10000; ++i) sctp_send_stats(s, "a", 1ms, 100, 0, 0, t0 + 10s);
  EXPECT_EQ(s.chunks, 0u);
  EXPECT_TRUE(s.samples.empty());
  EXPECT_TRUE(g.lines().empty());
}

TEST(SendStats, ReportAfterFiveSecondsWithPercentilesAndCaps) {
  SinkGuard g(Level::Info);
  TimePoint t0{std::chrono::hours(1)};
  SctpSendStats s(t0);
  sctp_send_stats(s, "a", 1000us, 10, 5, 7, t0 + 1s);
  sctp_send_stats(s, "a", 3000us, 10, 9, 3, t0 + 2s);
  // Cut to 1999 whole microseconds. Sorted, the waits are 0, 1000, 1999 and 3000; index 3*95/100 =
  // 2 picks 1999, printed as 2.00.
  sctp_send_stats(s, "a", std::chrono::microseconds(1999) + 900ns, 10, 1, 1, t0 + 3s);
  EXPECT_TRUE(g.lines().empty());
  sctp_send_stats(s, "a", std::nullopt, 10, 0, 0, t0 + 5s);  // a wait of none counts as 0
  ASSERT_EQ(g.lines().size(), 1u);
  EXPECT_EQ(
      g.lines()[0],
      "[a] sctp send: chunks n=4 kept=4 bytes=40 first-send wait p50/p95/max=1.00/2.00/3.00ms "
      "pending peak=9B inflight(sent, unacked) peak=7B");
  EXPECT_EQ(s.chunks, 0u);
  EXPECT_EQ(s.window_start, t0 + 5s);

  // Only the first 8192 waits of a window are kept; a wait past 2^32 µs is capped.
  for (int i = 0; i < 10000; ++i) sctp_send_stats(s, "a", std::chrono::hours(2), 1, 0, 0, t0 + 6s);
  // The list is full by now, so this short wait is counted in n but not kept.
  sctp_send_stats(s, "a", 1us, 1, 0, 0, t0 + 11s);
  ASSERT_EQ(g.lines().size(), 2u);
  EXPECT_EQ(g.lines()[1],
            "[a] sctp send: chunks n=10001 kept=8192 bytes=10001 first-send wait "
            "p50/p95/max=4294967.29/4294967.29/4294967.29ms pending peak=0B inflight(sent, "
            "unacked) peak=0B");
}

}  // namespace
}  // namespace chansctp
