#pragma once
// The delayed-acknowledgement timer: one shot of 200 ms; a start while it runs keeps
// the pending deadline.
#include <memory>

#include "timer/rtx_timer.hpp"

namespace chansctp {

enum class AckState : std::uint8_t { Idle = 0, Immediate = 1, Delay = 2 };
const char* display(AckState s);

class AckTimer {
 public:
  static constexpr Duration kInterval = std::chrono::milliseconds(200);

  explicit AckTimer(TimerContext ctx) : ctx_(std::move(ctx)) {}
  ~AckTimer() { stop(); }
  // Both with the association lock held.
  void start();
  void stop();
  bool is_running() const { return running_; }

 private:
  TimerContext ctx_;
  bool running_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<Alarm> alarm_;
};

}  // namespace chansctp
