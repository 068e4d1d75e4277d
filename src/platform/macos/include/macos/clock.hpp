#pragma once
// Time as the service sees it: wall clock, monotonic clock and blocking sleeps. The
// system implementation uses the real clocks; `VirtualClock` lets tests run days of
// scheduler time in microseconds.
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace macos {

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  using MonoTime = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::nanoseconds;

  virtual ~Clock() = default;
  virtual WallTime wall_now() = 0;
  virtual MonoTime mono_now() = 0;
  // Blocks for `d`; a sleep interrupted by a signal resumes for the time left.
  virtual void sleep_for(Duration d) = 0;
};

class SystemClock final : public Clock {
 public:
  WallTime wall_now() override { return std::chrono::system_clock::now(); }
  MonoTime mono_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration d) override;
};

// A clock that only moves when someone sleeps on it (or the test advances it). Every
// sleep is recorded; `on_sleep` runs before the time moves, so a test can change the
// world "during" a wait.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(WallTime wall_start = WallTime(std::chrono::seconds(1'700'000'000)));
  WallTime wall_now() override;
  MonoTime mono_now() override;
  void sleep_for(Duration d) override;

  void advance(Duration d);
  std::vector<Duration> sleeps() const;
  void clear_sleeps();
  std::function<void(Duration)> on_sleep;

 private:
  mutable std::mutex mu_;
  WallTime wall_;
  MonoTime mono_;
  std::vector<Duration> sleeps_;
};

// The process-wide system clock.
Clock& system_clock();

}  // namespace macos
