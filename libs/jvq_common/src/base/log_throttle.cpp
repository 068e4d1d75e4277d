/*
 * Thins out a repeated log message: a check that may log returns how many calls it stands for,
 * itself included, which throttle_suffix turns into text.
 */
#include "jvq_common/base/log_throttle.hpp"

namespace jvq_common {

std::optional<std::uint64_t> LogThrottle::check(Clock::time_point now) {
  std::lock_guard lk(mu_);
  ++count_;
  if (last_) {
    auto passed = now > *last_ ? now - *last_ : Clock::duration::zero();
    if (passed < interval_) return std::nullopt;
  }
  last_ = now;
  auto n = count_;
  count_ = 0;
  return n;
}

std::string throttle_suffix(std::uint64_t count) {
  if (count < 2) return {};
  return " (x" + std::to_string(count) + ")";
}

}  // namespace jvq_common
