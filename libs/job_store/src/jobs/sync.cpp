#include "jobs/sync.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace job_store::detail {

namespace asio = boost::asio;

WakeEvent::WakeEvent(const asio::any_io_executor& ex)
    : strand_(asio::make_strand(ex)), timer_(strand_) {}

void WakeEvent::notify() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->waiting_)
      self->timer_.cancel();
    else
      self->set_ = true;
  });
}

asio::awaitable<void> WakeEvent::wait() {
  auto self = shared_from_this();
  auto initiate = [self](auto handler) {
    asio::post(self->strand_, [self, h = std::move(handler)]() mutable {
      if (self->set_) {
        self->set_ = false;
        auto ex = asio::get_associated_executor(h);
        asio::post(ex, std::move(h));
        return;
      }
      self->waiting_ = true;
      self->timer_.expires_at(asio::steady_timer::time_point::max());
      self->timer_.async_wait([self, h = std::move(h)](boost::system::error_code) mutable {
        self->waiting_ = false;
        self->set_ = false;
        auto ex = asio::get_associated_executor(h);
        asio::post(ex, std::move(h));
      });
    });
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiate),
                                                                        asio::use_awaitable);
}

struct Signal::Subscription::State {
  mutable std::mutex mu;
  std::atomic<std::uint64_t> generation{0};
  std::uint64_t next_id = 1;
  std::vector<std::pair<std::uint64_t, std::weak_ptr<WakeEvent>>> subscribers;
};

Signal::Signal() : state_(std::make_shared<Subscription::State>()) {}

std::uint64_t Signal::generation() const {
  return state_->generation.load(std::memory_order_acquire);
}

void Signal::notify() {
  std::vector<std::shared_ptr<WakeEvent>> events;
  {
    std::lock_guard lock(state_->mu);
    state_->generation.fetch_add(1, std::memory_order_acq_rel);
    for (auto& [id, weak] : state_->subscribers)
      if (auto e = weak.lock()) events.push_back(std::move(e));
  }
  for (auto& e : events) e->notify();
}

Signal::Subscription Signal::subscribe(std::shared_ptr<WakeEvent> event) {
  Subscription sub;
  std::lock_guard lock(state_->mu);
  sub.state_ = state_;
  sub.id_ = state_->next_id++;
  state_->subscribers.emplace_back(sub.id_, event);
  return sub;
}

Signal::Subscription::~Subscription() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  auto& subs = state_->subscribers;
  subs.erase(std::remove_if(subs.begin(), subs.end(), [&](auto& s) { return s.first == id_; }),
             subs.end());
}

asio::awaitable<bool> Signal::wait_changed(std::uint64_t seen,
                                           std::chrono::steady_clock::duration timeout) {
  auto ex = co_await asio::this_coro::executor;
  auto event = std::make_shared<WakeEvent>(ex);
  auto sub = subscribe(event);
  if (generation() != seen) co_return true;
  auto fired = std::make_shared<std::atomic<bool>>(false);
  asio::steady_timer timer(ex);
  timer.expires_after(timeout);
  timer.async_wait([event, fired](boost::system::error_code ec) {
    if (!ec) fired->store(true);
    event->notify();
  });
  while (generation() == seen && !fired->load()) co_await event->wait();
  timer.cancel();
  co_return generation() != seen;
}

bool Gate::acquire_or_enqueue(const std::shared_ptr<Ticket>& ticket) {
  std::lock_guard lock(mu_);
  if (available_ > 0 && waiters_.empty()) {
    --available_;
    ticket->granted = true;
    return true;
  }
  waiters_.push_back(ticket);
  return false;
}

bool Gate::granted(const Ticket& ticket) const {
  std::lock_guard lock(mu_);
  return ticket.granted;
}

void Gate::abandon(const std::shared_ptr<Ticket>& ticket) {
  bool pass_on = false;
  {
    std::lock_guard lock(mu_);
    if (ticket->granted) {
      pass_on = true;
    } else {
      waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), ticket), waiters_.end());
    }
  }
  if (pass_on) release();
}

void Gate::release() {
  std::shared_ptr<Ticket> next;
  {
    std::lock_guard lock(mu_);
    if (waiters_.empty()) {
      ++available_;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
    next->granted = true;
  }
  next->event->notify();
}

}  // namespace job_store::detail
