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
  // Milliseconds since the Unix epoch.
  virtual std::int64_t now_ms() const = 0;
};

// QTimer on the calling thread, and the system clock.
class QtTimerFactory : public TimerFactory {
 public:
  std::unique_ptr<Timer> single_shot(std::int64_t ms, std::function<void()> fire) override;
  std::unique_ptr<Timer> periodic(std::int64_t ms, std::function<void()> tick) override;
  std::int64_t now_ms() const override;
};

// A clock that moves only when the test advances it; due timers fire in time order.
class FakeTimerFactory : public TimerFactory {
 public:
  explicit FakeTimerFactory(std::int64_t start_ms = 1'700'000'000'000) : now_(start_ms) {}
  std::unique_ptr<Timer> single_shot(std::int64_t ms, std::function<void()> fire) override;
  std::unique_ptr<Timer> periodic(std::int64_t ms, std::function<void()> tick) override;
  std::int64_t now_ms() const override { return now_; }
  // Fires everything due up to now + ms, moving the clock to each deadline first.
  void advance(std::int64_t ms);
  std::size_t pending() const;

  struct Entry;

 private:
  std::unique_ptr<Timer> add(std::int64_t ms, bool periodic, std::function<void()> fn);
  std::int64_t now_;
  std::uint64_t next_id_ = 1;
  std::shared_ptr<std::map<std::uint64_t, std::shared_ptr<Entry>>> entries_ =
      std::make_shared<std::map<std::uint64_t, std::shared_ptr<Entry>>>();
};

// Calls `callback` after a zero delay and then every `period_ms`. Cancelling the handle
// stops the ticks and also the first call when it has not run yet.
std::unique_ptr<Timer> periodic_immediate(TimerFactory& timers, std::int64_t period_ms,
                                          std::function<void()> callback);

}  // namespace ui_core
