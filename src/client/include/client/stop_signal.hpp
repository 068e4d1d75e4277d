#pragma once
// A one-shot stop channel between an owner and a background task: the task ends when
// the owner fires the handle or drops its last copy.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <utility>

namespace client {

class StopHandle {
 public:
  // The task's end, woken on the task's strand.
  class Receiver;
  struct Signal;
  explicit StopHandle(std::shared_ptr<Signal> s) : signal_(std::move(s)) {}
  // Stops the task now (dropping every copy does the same).
  void fire();

 private:
  std::shared_ptr<Signal> signal_;
};

class StopHandle::Receiver {
 public:
  explicit Receiver(const boost::asio::any_io_executor& strand);
  ~Receiver();
  bool stopped() const noexcept;
  // Completes when the stop comes (at once when it came already) or when cancelled.
  boost::asio::awaitable<void> wait();
  void notify();  // called through the handle

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A handle and the receiver for a task that runs on `strand`.
std::pair<StopHandle, std::shared_ptr<StopHandle::Receiver>> make_stop_signal(
    const boost::asio::any_io_executor& strand);

}  // namespace client
