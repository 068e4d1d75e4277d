#pragma once
// A queue of UI events drained by a 100 ms timer (BaseEventLoop over BaseEvent), and the
// type-ahead buffer of lists (TimeoutStringBuffer).
#include <QFuture>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include "bridge/call.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {

// Completes `next` once `f` has, at once when it is ready; a failure is passed to `failed`.
// Drops both once `guard` is gone.
void after(QFuture<void> f, QObject* guard, std::function<void()> next,
           std::function<void(const QString&)> failed = {});

// A finished future, one per thread and shared by every caller, so that work done at once
// (most event handlers) allocates nothing: a fresh future costs a mutex, a wait condition
// and two allocations. Shared, so never cancel it.
inline QFuture<void> ready_future() {
  thread_local const QFuture<void> done = QtFuture::makeReadyFuture();
  return done;
}

template <class Type, class Data>
class BaseEvent {
 public:
  using Callback = std::function<QFuture<void>(const Data&)>;
  BaseEvent(Type type, Data data) : type_(type), data_(std::move(data)) {}
  virtual ~BaseEvent() = default;
  Type type() const { return type_; }
  const Data& data() const { return data_; }
  // The callback for the event's type, or an empty one.
  virtual Callback find_callback(Type type) const = 0;
  QFuture<void> consume() const {
    Callback cb = find_callback(type_);
    return cb ? cb(data_) : ready_future();
  }

 private:
  Type type_;
  Data data_;
};

template <class Type, class Data>
class BaseEventLoop {
 public:
  using Event = BaseEvent<Type, Data>;
  static constexpr std::int64_t kDrainMs = 100;

  explicit BaseEventLoop(TimerFactory& timers) : timers_(timers) {}
  virtual ~BaseEventLoop() = default;

  void on_ready() { start_timer(); }
  void close() {
    if (timer_) timer_->cancel();
  }
  void push(std::shared_ptr<Event> event) { queue_.push_back(std::move(event)); }
  std::size_t queued() const { return queue_.size(); }
  bool timer_running() const { return timer_ && timer_->active(); }

 protected:
  virtual QFuture<void> on_pre_consume(const Event&) { return ready_future(); }
  virtual QFuture<void> on_events_clear() { return ready_future(); }

 private:
  void start_timer() {
    timer_ = timers_.periodic(kDrainMs, [this] { tick(); });
  }
  void tick() {
    if (queue_.empty()) return;
    // No timer while a drain runs; events appended meanwhile are taken in this drain.
    timer_->cancel();
    drain_next();
  }
  void drain_next() {
    if (queue_.empty()) {
      after(on_events_clear(), &guard_, [this] { start_timer(); });
      return;
    }
    std::shared_ptr<Event> ev = queue_.front();
    queue_.pop_front();
    after(on_pre_consume(*ev), &guard_, [this, ev] {
      after(
          ev->consume(), &guard_, [this] { drain_next(); },
          [this](const QString&) { drain_next(); });
    });
  }

  TimerFactory& timers_;
  std::deque<std::shared_ptr<Event>> queue_;
  std::unique_ptr<Timer> timer_;
  QObject guard_;
};

enum class ListSearchAction { search, next };

class TimeoutStringBuffer {
 public:
  static constexpr std::int64_t kTimeoutMs = 1500;
  explicit TimeoutStringBuffer(const TimerFactory& clock)
      : clock_(clock), last_(clock.steady_ms()) {}
  ListSearchAction input(const QString& typed);
  const QString& buffer() const { return buffer_; }

 private:
  const TimerFactory& clock_;
  QString buffer_;
  std::int64_t last_;
};

}  // namespace ui_core
