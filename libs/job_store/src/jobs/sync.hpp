#pragma once
// Wake-ups between the job store's tasks and the threads that change its state.
//
// A task that waits for several things (a permit, the cancel flag, a timer, its
// command's exit) owns one `WakeEvent` that every source pokes, and re-tests its
// conditions after each wake-up; pokes that arrive while it is busy are kept, so none is
// lost. Every waiting task is a pending asio operation, so shutting the runtime down
// destroys it cleanly.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace job_store::detail {

// An auto-reset event with one waiting task at a time; notify() may be called from any
// thread.
class WakeEvent : public std::enable_shared_from_this<WakeEvent> {
 public:
  explicit WakeEvent(const boost::asio::any_io_executor& ex);
  void notify();
  boost::asio::awaitable<void> wait();

 private:
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::steady_timer timer_;  // parks the waiter; touched only on strand_
  bool set_ = false;
  bool waiting_ = false;
};

// A wake-up point without payload with a change counter: read generation(), test, then
// wait for the counter to move, and no change in between is missed.
class Signal {
 public:
  Signal();
  std::uint64_t generation() const;
  void notify();

  // Keeps `event` poked by every notify() for the subscription's lifetime.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&&) = default;
    Subscription& operator=(Subscription&&) = default;
    ~Subscription();

   private:
    friend class Signal;
    struct State;
    std::shared_ptr<State> state_;
    std::uint64_t id_ = 0;
  };
  Subscription subscribe(std::shared_ptr<WakeEvent> event);

  // True once generation() differs from `seen`, false when `timeout` passes first.
  boost::asio::awaitable<bool> wait_changed(std::uint64_t seen,
                                            std::chrono::steady_clock::duration timeout);

 private:
  std::shared_ptr<Subscription::State> state_;
};

// A counting gate that hands permits to its waiters first come, first served.
class Gate : public std::enable_shared_from_this<Gate> {
 public:
  explicit Gate(std::size_t permits) : available_(permits) {}

  struct Ticket {
    explicit Ticket(std::shared_ptr<WakeEvent> e) : event(std::move(e)) {}
    std::shared_ptr<WakeEvent> event;
    bool granted = false;  // guarded by the gate's lock
  };

  // Takes a permit at once (true), or queues the ticket, which is poked when granted.
  bool acquire_or_enqueue(const std::shared_ptr<Ticket>& ticket);
  bool granted(const Ticket& ticket) const;
  // Leaves the queue; a permit granted in the meantime goes to the next waiter.
  void abandon(const std::shared_ptr<Ticket>& ticket);
  void release();

 private:
  mutable std::mutex mu_;
  std::size_t available_;
  std::deque<std::shared_ptr<Ticket>> waiters_;
};

// One permit of a gate, given back when it goes.
class Permit {
 public:
  Permit() = default;
  explicit Permit(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  Permit(Permit&&) = default;
  Permit& operator=(Permit&& other) noexcept {
    reset();
    gate_ = std::move(other.gate_);
    return *this;
  }
  ~Permit() { reset(); }
  void reset() {
    if (gate_) gate_->release();
    gate_.reset();
  }

 private:
  std::shared_ptr<Gate> gate_;
};

}  // namespace job_store::detail
