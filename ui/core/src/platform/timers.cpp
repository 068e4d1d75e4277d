#include "ui_core/timers.hpp"

#include <QDateTime>
#include <QTimer>

#include <chrono>
#include <vector>

namespace ui_core {

namespace {

class QtTimer : public Timer {
 public:
  QtTimer(std::int64_t ms, bool repeat, std::function<void()> fn) {
    timer_.setSingleShot(!repeat);
    timer_.setInterval(static_cast<int>(ms));
    QObject::connect(&timer_, &QTimer::timeout, [fn = std::move(fn)] { fn(); });
    timer_.start();
  }
  void cancel() override { timer_.stop(); }
  bool active() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
};

}  // namespace

std::unique_ptr<Timer> QtTimerFactory::single_shot(std::int64_t ms, std::function<void()> fire) {
  return std::make_unique<QtTimer>(ms, false, std::move(fire));
}

std::unique_ptr<Timer> QtTimerFactory::periodic(std::int64_t ms, std::function<void()> tick) {
  return std::make_unique<QtTimer>(ms, true, std::move(tick));
}

std::int64_t QtTimerFactory::now_ms() const { return QDateTime::currentMSecsSinceEpoch(); }

std::int64_t QtTimerFactory::steady_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct FakeTimerFactory::Entry {
  std::int64_t due = 0;
  std::int64_t period = 0;  // 0: single shot
  bool live = true;
  std::function<void()> fn;
};

namespace {

class FakeTimer : public Timer {
 public:
  FakeTimer(
      std::weak_ptr<std::map<std::uint64_t, std::shared_ptr<FakeTimerFactory::Entry>>> entries,
      std::uint64_t id, std::weak_ptr<FakeTimerFactory::Entry> entry)
      : entries_(std::move(entries)), id_(id), entry_(std::move(entry)) {}
  ~FakeTimer() override { cancel(); }
  void cancel() override {
    if (auto e = entry_.lock()) e->live = false;
    if (auto all = entries_.lock()) all->erase(id_);
  }
  bool active() const override {
    auto e = entry_.lock();
    return e && e->live;
  }

 private:
  std::weak_ptr<std::map<std::uint64_t, std::shared_ptr<FakeTimerFactory::Entry>>> entries_;
  std::uint64_t id_;
  std::weak_ptr<FakeTimerFactory::Entry> entry_;
};

}  // namespace

std::unique_ptr<Timer> FakeTimerFactory::add(std::int64_t ms, bool periodic,
                                             std::function<void()> fn) {
  auto e = std::make_shared<Entry>();
  e->due = steady_ + ms;
  e->period = periodic ? std::max<std::int64_t>(ms, 1) : 0;
  e->fn = std::move(fn);
  std::uint64_t id = next_id_++;
  (*entries_)[id] = e;
  return std::make_unique<FakeTimer>(entries_, id, e);
}

std::unique_ptr<Timer> FakeTimerFactory::single_shot(std::int64_t ms, std::function<void()> fire) {
  return add(ms, false, std::move(fire));
}

std::unique_ptr<Timer> FakeTimerFactory::periodic(std::int64_t ms, std::function<void()> tick) {
  return add(ms, true, std::move(tick));
}

std::size_t FakeTimerFactory::pending() const { return entries_->size(); }

void FakeTimerFactory::advance(std::int64_t ms) {
  const std::int64_t end = steady_ + ms;
  for (;;) {
    // The earliest due entry, ties in the order the timers were made.
    std::uint64_t best = 0;
    std::shared_ptr<Entry> entry;
    for (auto& [id, e] : *entries_)
      if (e->live && e->due <= end && (!entry || e->due < entry->due)) best = id, entry = e;
    if (!entry) break;
    if (entry->due > steady_) {
      now_ += entry->due - steady_;
      steady_ = entry->due;
    }
    if (entry->period) {
      entry->due += entry->period;
    } else {
      entry->live = false;
      entries_->erase(best);
    }
    auto fn = entry->fn;  // the callback may drop its own timer
    fn();
  }
  now_ += end - steady_;
  steady_ = end;
}

std::unique_ptr<Timer> periodic_immediate(TimerFactory& timers, std::int64_t period_ms,
                                          std::function<void()> callback) {
  class Both : public Timer {
   public:
    std::unique_ptr<Timer> first, ticks;
    void cancel() override {
      first->cancel();
      ticks->cancel();
    }
    bool active() const override { return first->active() || ticks->active(); }
  };
  auto both = std::make_unique<Both>();
  both->first = timers.single_shot(0, callback);
  both->ticks = timers.periodic(period_ms, std::move(callback));
  return both;
}

}  // namespace ui_core
