#pragma once
// Limits one repeating log line to one write per interval; the written line reports how
// many times the condition occurred since the previous written line.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace jvq_common {

class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LogThrottle(Clock::duration interval) : interval_(interval) {}

  // Counts one occurrence. Returns the count to report when the line is to be written
  // now (none written yet, or at least the interval since the last one; a clock that
  // went backwards counts as no time passed), otherwise nothing.
  std::optional<std::uint64_t> check(Clock::time_point now = Clock::now());

 private:
  std::mutex mu_;
  Clock::duration interval_;
  std::uint64_t count_ = 0;
  std::optional<Clock::time_point> last_;
};

inline std::optional<std::uint64_t> log_throttle_check(
    LogThrottle& t, LogThrottle::Clock::time_point now = LogThrottle::Clock::now()) {
  return t.check(now);
}

// " (xN)" for a count of 2 or more, else nothing: appended to a throttled line.
std::string throttle_suffix(std::uint64_t count);

}  // namespace jvq_common
