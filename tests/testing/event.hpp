#pragma once
// Waits of a test on something that happens on another thread: whoever makes it happen
// signals, and the test waits for that with a deadline instead of testing on a clock.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace quillon_testing {

// Happens once: set() from any thread; wait_for() returns true once it has been set.
class Event {
 public:
  void set();
  bool is_set() const;
  bool wait_for(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

// Re-tests `pred` each time a change counter moves, until it holds or `timeout` passes;
// returns its last value. `count()` reads the counter; `wait(seen, left)` returns once
// the counter differs from `seen` or `left` has passed. Reading the counter before each
// test of `pred` loses no change made in between.
bool wait_on_counter(
    const std::function<std::uint64_t()>& count,
    const std::function<void(std::uint64_t seen, std::chrono::milliseconds left)>& wait,
    const std::function<bool()>& pred, std::chrono::milliseconds timeout);

// Changes of state that the test's own code makes (a fake's calls, a callback's
// results): notify() after each one, from any thread; wait_for() re-tests `pred` after
// each until it holds or `timeout` passes. `pred` takes whatever lock guards the state.
class Changes {
 public:
  void notify();
  bool wait_for(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::uint64_t generation_ = 0;
};

}  // namespace quillon_testing
