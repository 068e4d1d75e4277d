/*
 * Both kinds of wait sleep on a condition variable whose state changes only under the mutex, and
 * notify after releasing it. Changes runs the caller's predicate outside its own mutex, so the
 * predicate can take other locks or call notify() without deadlock.
 */
#include "testing/event.hpp"

namespace quillon_testing {

void Event::set() {
  {
    std::lock_guard lock(mu_);
    set_ = true;
  }
  cv_.notify_all();
}

bool Event::is_set() const {
  std::lock_guard lock(mu_);
  return set_;
}

bool Event::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return set_; });
}

bool wait_on_counter(const std::function<std::uint64_t()>& count,
                     const std::function<void(std::uint64_t, std::chrono::milliseconds)>& wait,
                     const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // If the counter moves from 4 to 5 while pred() runs, wait(4, left) returns at once and the
    // predicate is tested again.
    const std::uint64_t seen = count();
    if (pred()) return true;
    // Rounding up turns 0.4 ms left into a 1 ms wait, not an early timeout.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    wait(seen, left);
  }
}

void Changes::notify() {
  {
    std::lock_guard lock(mu_);
    ++generation_;
  }
  cv_.notify_all();
}

bool Changes::wait_for(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
  return wait_on_counter(
      [this] {
        std::lock_guard lock(mu_);
        return generation_;
      },
      [this](std::uint64_t seen, std::chrono::milliseconds left) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, left, [&] { return generation_ != seen; });
      },
      pred, timeout);
}

}  // namespace quillon_testing
