#include "client/stop_signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>

namespace client {

namespace asio = boost::asio;

struct StopHandle::Receiver::State {
  explicit State(const asio::any_io_executor& strand) : wake(strand) {
    wake.expires_at(asio::steady_timer::time_point::max());
  }
  asio::steady_timer wake;
  std::atomic<bool> stopped{false};
};

StopHandle::Receiver::Receiver(const asio::any_io_executor& strand)
    : state_(std::make_shared<State>(strand)) {}
StopHandle::Receiver::~Receiver() = default;
bool StopHandle::Receiver::stopped() const noexcept { return state_->stopped.load(); }

asio::awaitable<void> StopHandle::Receiver::wait() {
  if (stopped()) co_return;
  co_await state_->wake.async_wait(asio::as_tuple(asio::use_awaitable));
}

void StopHandle::Receiver::notify() {
  if (state_->stopped.exchange(true)) return;
  // The timer belongs to the task's strand; the wake-up runs there.
  asio::post(state_->wake.get_executor(), [s = state_] { s->wake.cancel(); });
}

struct StopHandle::Signal {
  std::shared_ptr<Receiver> receiver;
  ~Signal() { receiver->notify(); }
};

void StopHandle::fire() {
  if (signal_) signal_->receiver->notify();
}

std::pair<StopHandle, std::shared_ptr<StopHandle::Receiver>> make_stop_signal(
    const asio::any_io_executor& strand) {
  auto receiver = std::make_shared<StopHandle::Receiver>(strand);
  auto signal = std::make_shared<StopHandle::Signal>();
  signal->receiver = receiver;
  return {StopHandle(std::move(signal)), std::move(receiver)};
}

}  // namespace client
