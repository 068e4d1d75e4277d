#include "jvq_common/base/log_throttle.hpp"

#include <gtest/gtest.h>

using jvq_common::LogThrottle;
using namespace std::chrono_literals;

TEST(LogThrottle, WritesFirstThenCountsSuppressedUntilIntervalPasses) {
  LogThrottle t(10s);
  LogThrottle::Clock::time_point t0{1000s};
  EXPECT_EQ(t.check(t0), 1u);
  EXPECT_EQ(t.check(t0 + 3s), std::nullopt);
  EXPECT_EQ(t.check(t0 + 9999ms), std::nullopt);
  EXPECT_EQ(t.check(t0 + 10s), 3u);  // this one and the two suppressed
  // A clock that went backwards counts as no time passed.
  EXPECT_EQ(t.check(t0), std::nullopt);
  EXPECT_EQ(t.check(t0 + 20s), 2u);
  EXPECT_EQ(jvq_common::throttle_suffix(1), "");
  EXPECT_EQ(jvq_common::throttle_suffix(3), " (x3)");
}
