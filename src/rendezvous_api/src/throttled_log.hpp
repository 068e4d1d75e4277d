#pragma once
// Log lines about repeated requests (heartbeats) pass a LogThrottle; others are written
// as they come. The throttles read one clock that tests can move forward.
#include <chrono>
#include <string>
#include <string_view>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"

namespace rendezvous_api::detail {

inline constexpr std::chrono::seconds kHeartbeatLogInterval{600};

jvq_common::LogThrottle::Clock::time_point throttle_now();
void advance_throttle_clock_for_tests(std::chrono::seconds by);

// With `limited`, the line passes `throttle` first (also when the level is off) and
// carries " (xN)" when N occurrences led to it.
void log_limited(jvq_common::log::Level level, std::string_view target,
                 jvq_common::LogThrottle& throttle, bool limited, std::string text);

}  // namespace rendezvous_api::detail
