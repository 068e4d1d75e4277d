#pragma once
// Time source of an association: the monotonic clock and one-shot alarms. The steady
// clock serves in production; the virtual clock runs simulations (tests, benchmarks) on
// simulated time, deterministically, on one thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "chansctp/types.hpp"

namespace chansctp {

class Alarm {
 public:
  virtual ~Alarm() = default;
  // After cancel() returns the alarm's function is not called (it may already run).
  virtual void cancel() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Calls `fn` once, on `ex`, `after` from now, unless the alarm is cancelled first.
  virtual std::shared_ptr<Alarm> schedule(const boost::asio::any_io_executor& ex, Duration after,
                                          std::function<void()> fn) = 0;
};

// std::chrono::steady_clock with Asio timers.
std::shared_ptr<Clock> steady_clock();

// Simulated time. Everything runs on the thread that calls run_until(); alarms fire in
// time order (ties in scheduling order) once no handler is ready, so a run takes as
// long as the work in it, not as the simulated time.
class VirtualClock : public Clock, public std::enable_shared_from_this<VirtualClock> {
 public:
  TimePoint now() const override { return now_; }
  std::shared_ptr<Alarm> schedule(const boost::asio::any_io_executor& ex, Duration after,
                                  std::function<void()> fn) override;

  // Called whenever the run has no ready handler, before time advances; returns whether
  // it did something (then the run polls again). Lets a harness pump another stack.
  void add_idle_hook(std::function<bool()> hook) { hooks_.push_back(std::move(hook)); }

  // Runs `io` and the alarms until `done()` holds, `limit` of simulated time has passed
  // or nothing is left to run; returns done().
  bool run_until(boost::asio::io_context& io, const std::function<bool()>& done, Duration limit);

 private:
  struct Entry;
  struct Later {
    bool operator()(const std::shared_ptr<Entry>& a, const std::shared_ptr<Entry>& b) const;
  };
  TimePoint now_{std::chrono::hours(1)};
  std::uint64_t seq_ = 0;
  std::priority_queue<std::shared_ptr<Entry>, std::vector<std::shared_ptr<Entry>>, Later> queue_;
  std::vector<std::function<bool()>> hooks_;
};

}  // namespace chansctp
