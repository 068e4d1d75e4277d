#pragma once
// Retransmission timers (T1-init, T1-cookie, T2-shutdown, T3-rtx, reconfig) with
// exponential back-off, and the observer they call back. Start and stop are made with
// the association lock held; an expiry takes that lock before calling back, and one
// that lost the race against a stop or restart is dropped.
#include <cstdint>
#include <memory>
#include <mutex>

#include "async.hpp"
#include "chansctp/clock.hpp"

namespace chansctp {

enum class RtxTimerKind : std::uint8_t {
  T1Init = 0,
  T1Cookie = 1,
  T2Shutdown = 2,
  T3Rtx = 3,
  Reconfig = 4
};
const char* log_name(RtxTimerKind k);

constexpr std::uint64_t RTO_MAX = 60000;  // ms; also the upper clamp of the RTO

class TimerObserver {
 public:
  virtual ~TimerObserver() = default;
  virtual std::mutex& association_lock() = 0;
  virtual void on_retransmission_timeout(RtxTimerKind id, std::uint64_t n_rtos) = 0;
  virtual void on_retransmission_failure(RtxTimerKind id) = 0;
  virtual void on_ack_timeout() = 0;
  // Runs work queued by a callback that must not run under the lock.
  virtual void after_unlock() = 0;
};

struct TimerContext {
  std::weak_ptr<TimerObserver> observer;
  std::shared_ptr<Clock> clock;
  Executor ex;
};

class RtxTimer {
 public:
  RtxTimer(TimerContext ctx, RtxTimerKind id, std::uint64_t max_retransmissions)
      : ctx_(std::move(ctx)), id_(id), max_retransmissions_(max_retransmissions) {}
  ~RtxTimer() { stop(); }

  // False (and no change) when it runs already.
  bool start(std::uint64_t rto_ms);
  void stop();
  bool is_running() const { return running_; }
  RtxTimerKind id() const { return id_; }

  // Interval of the n-th expiry wait for a start with `rto_ms`.
  static std::uint64_t interval_ms(std::uint64_t rto_ms, std::uint64_t n_rtos);

 private:
  void arm();
  void expired(std::uint64_t generation);

  TimerContext ctx_;
  RtxTimerKind id_;
  std::uint64_t max_retransmissions_;
  // Guarded by the association lock.
  bool running_ = false;
  std::uint64_t generation_ = 0;
  std::uint64_t rto_ = 0;
  std::uint64_t n_rtos_ = 0;
  std::shared_ptr<Alarm> alarm_;
};

}  // namespace chansctp
