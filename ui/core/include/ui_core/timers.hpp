#pragma once
// Timers of the UI core come from a TimerFactory, so that tests step a fake clock instead
// of waiting. Every timer is owned by the screen or model that started it: dropping the
// handle cancels it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace ui_core {

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
  virtual bool active() const = 0;
};

class TimerFactory {
 public:
  virtual ~TimerFactory() = default;
  virtual std::unique_ptr<Timer> single_shot(std::int64_t ms, std::function<void()> fire) = 0;
  virtual std::unique_ptr<Timer> periodic(std::int64_t ms, std::function<void()> tick) = 0;
  // Milliseconds since the Unix epoch: for times shown or compared with the core's.
  virtual std::int64_t now_ms() const = 0;
  // Milliseconds of a monotonic clock with an unspecified start: every interval, back-off
  // and timeout counts on it, so a wall-clock change neither fires nor holds one.
  virtual std::int64_t steady_ms() const = 0;
};

// QTimer on the calling thread, and the system clock.
class QtTimerFactory : public TimerFactory {
 public:
  std::unique_ptr<Timer> single_shot(std::int64_t ms, std::function<void()> fire) override;
  std::unique_ptr<Timer> periodic(std::int64_t ms, std::function<void()> tick) override;
  std::int64_t now_ms() const override;
  std::int64_t steady_ms() const override;
};

// A clock that moves only when the test advances it; due timers fire in time order. The
// wall clock can also be set apart from the monotonic one, as a user or NTP sets it.
class FakeTimerFactory : public TimerFactory {
 public:
  explicit FakeTimerFactory(std::int64_t start_ms = 1'700'000'000'000) : now_(start_ms) {}
  std::unique_ptr<Timer> single_shot(std::int64_t ms, std::function<void()> fire) override;
  std::unique_ptr<Timer> periodic(std::int64_t ms, std::function<void()> tick) override;
  std::int64_t now_ms() const override { return now_; }
  std::int64_t steady_ms() const override { return steady_; }
  // Fires everything due up to steady + ms, moving both clocks to each deadline first.
  void advance(std::int64_t ms);
  // Moves the wall clock alone (either way); no timer fires.
  void jump_wall(std::int64_t ms) { now_ += ms; }
  std::size_t pending() const;

  struct Entry;

 private:
  std::unique_ptr<Timer> add(std::int64_t ms, bool periodic, std::function<void()> fn);
  std::int64_t now_;
  std::int64_t steady_ = 1'000'000;
  std::uint64_t next_id_ = 1;
  std::shared_ptr<std::map<std::uint64_t, std::shared_ptr<Entry>>> entries_ =
      std::make_shared<std::map<std::uint64_t, std::shared_ptr<Entry>>>();
};

// Calls `callback` after a zero delay and then every `period_ms`. Cancelling the handle
// stops the ticks and also the first call when it has not run yet.
std::unique_ptr<Timer> periodic_immediate(TimerFactory& timers, std::int64_t period_ms,
                                          std::function<void()> callback);

}  // namespace ui_core
