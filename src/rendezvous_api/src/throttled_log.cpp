#include "throttled_log.hpp"

#include <atomic>

namespace rendezvous_api::detail {

namespace {
std::atomic<std::int64_t> g_offset_ns{0};
}

jvq_common::LogThrottle::Clock::time_point throttle_now() {
  return jvq_common::LogThrottle::Clock::now() + std::chrono::nanoseconds(g_offset_ns.load());
}

void advance_throttle_clock_for_tests(std::chrono::seconds by) {
  g_offset_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count();
}

void log_limited(jvq_common::log::Level level, std::string_view target,
                 jvq_common::LogThrottle& throttle, bool limited, std::string text) {
  if (limited) {
    auto count = throttle.check(throttle_now());
    if (!count) return;
    text += jvq_common::throttle_suffix(*count);
  }
  if (jvq_common::log::enabled(level, target))
    jvq_common::log::write(level, target, __FILE__, __LINE__, text);
}

}  // namespace rendezvous_api::detail
