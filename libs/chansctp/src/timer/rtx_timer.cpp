/*
 * Runs retransmission waits that double after each expiry. start() arms the first; expired(),
 * under the association lock, reports a timeout and arms the next, or reports failure once the
 * limit is passed. A start or stop that takes effect advances generation_, which makes callbacks
 * of earlier runs do nothing.
 */
#include "timer/rtx_timer.hpp"

namespace chansctp {

const char* log_name(RtxTimerKind k) {
  switch (k) {
    case RtxTimerKind::T1Init:
      return "T1-init";
    case RtxTimerKind::T1Cookie:
      return "T1-cookie";
    case RtxTimerKind::T2Shutdown:
      return "T2-shutdown";
    case RtxTimerKind::T3Rtx:
      return "T3-rtx";
    default:
      return "Reconfig";
  }
}

std::uint64_t RtxTimer::interval_ms(std::uint64_t rto_ms, std::uint64_t n_rtos) {
  // Keeps the shift count small, as shifting a 64-bit value by 64 or more is undefined.
  if (n_rtos >= 31) return RTO_MAX;
  std::uint64_t v = rto_ms << n_rtos;
  return v >= RTO_MAX ? RTO_MAX : v;
}

bool RtxTimer::start(std::uint64_t rto_ms) {
  if (running_) return false;
  running_ = true;
  rto_ = rto_ms;
  n_rtos_ = 0;
  ++generation_;
  arm();
  return true;
}

void RtxTimer::stop() {
  if (!running_) return;
  running_ = false;
  ++generation_;
  if (alarm_) alarm_->cancel();
  alarm_.reset();
}

void RtxTimer::arm() {
  std::uint64_t gen = generation_;
  auto after = std::chrono::milliseconds(interval_ms(rto_, n_rtos_));
  std::weak_ptr<TimerObserver> obs = ctx_.observer;
  // The timer lives inside the association, which the observer keeps alive while the
  // callback runs; `this` is reached only through it.
  alarm_ = ctx_.clock->schedule(ctx_.ex, after, [this, obs, gen] {
    auto o = obs.lock();
    if (!o) return;
    {
      std::lock_guard lk(o->association_lock());
      expired(gen);
    }
    o->after_unlock();
  });
}

void RtxTimer::expired(std::uint64_t generation) {
  if (!running_ || generation != generation_) return;
  auto o = ctx_.observer.lock();
  if (!o) return;
  ++n_rtos_;
  // A limit of 0 means retrying without end. With 8, eight timeouts are reported and the ninth
  // expiry is the failure.
  if (max_retransmissions_ != 0 && n_rtos_ > max_retransmissions_) {
    running_ = false;
    ++generation_;
    alarm_.reset();
    o->on_retransmission_failure(id_);
    return;
  }
  o->on_retransmission_timeout(id_, n_rtos_);
  // The callback may have stopped or restarted the timer.
  if (running_ && generation == generation_) arm();
}

}  // namespace chansctp
