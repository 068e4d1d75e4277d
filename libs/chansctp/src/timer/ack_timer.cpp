/*
 * Schedules a single delayed-acknowledgement alarm whose expiry calls the observer under the
 * association lock, then lets it run deferred work after unlocking.
 */
#include "timer/ack_timer.hpp"

namespace chansctp {

const char* display(AckState s) {
  switch (s) {
    case AckState::Immediate:
      return "Immediate";
    case AckState::Delay:
      return "Delay";
    default:
      return "Idle";
  }
}

void AckTimer::start() {
  if (running_) return;
  running_ = true;
  std::uint64_t gen = ++generation_;
  std::weak_ptr<TimerObserver> obs = ctx_.observer;
  alarm_ = ctx_.clock->schedule(ctx_.ex, kInterval, [this, obs, gen] {
    auto o = obs.lock();
    if (!o) return;
    {
      std::lock_guard lk(o->association_lock());
      // An expiry already waiting for the lock when stop() ran carries an old generation and is
      // dropped here.
      if (!running_ || gen != generation_) return;
      o->on_ack_timeout();
    }
    o->after_unlock();
  });
}

void AckTimer::stop() {
  if (!running_) return;
  running_ = false;
  ++generation_;
  if (alarm_) alarm_->cancel();
  alarm_.reset();
}

}  // namespace chansctp
