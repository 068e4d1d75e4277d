#include "macos/clock.hpp"

#include <thread>

namespace macos {

void SystemClock::sleep_for(Duration d) {
  // libstdc++ resumes nanosleep after EINTR for the time left.
  if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

VirtualClock::VirtualClock(WallTime wall_start)
    : wall_(wall_start), mono_(MonoTime(std::chrono::hours(1000))) {}

Clock::WallTime VirtualClock::wall_now() {
  std::lock_guard lk(mu_);
  return wall_;
}

Clock::MonoTime VirtualClock::mono_now() {
  std::lock_guard lk(mu_);
  return mono_;
}

void VirtualClock::sleep_for(Duration d) {
  {
    std::lock_guard lk(mu_);
    sleeps_.push_back(d);
  }
  if (on_sleep) on_sleep(d);
  advance(d);
  // Code that polls another thread on this clock must let that thread run.
  std::this_thread::yield();
}

void VirtualClock::advance(Duration d) {
  std::lock_guard lk(mu_);
  wall_ += std::chrono::duration_cast<WallTime::duration>(d);
  mono_ += std::chrono::duration_cast<MonoTime::duration>(d);
}

std::vector<Clock::Duration> VirtualClock::sleeps() const {
  std::lock_guard lk(mu_);
  return sleeps_;
}

void VirtualClock::clear_sleeps() {
  std::lock_guard lk(mu_);
  sleeps_.clear();
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace macos
