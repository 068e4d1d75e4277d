/*
 * Provides real time through asio timers and virtual time for deterministic runs, both handing out
 * Alarm handles. In virtual time, schedule() only queues an entry; run_until() settles io work and
 * hooks, then jumps now_ to the next due entry and runs it on the calling thread.
 */
#include "chansctp/clock.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>

namespace chansctp {
namespace {

class SteadyAlarm : public Alarm, public std::enable_shared_from_this<SteadyAlarm> {
 public:
  explicit SteadyAlarm(const boost::asio::any_io_executor& ex) : timer_(ex) {}
  // Separate from the constructor because shared_from_this() needs an existing owner. The
  // handler's self keeps the alarm alive if the caller drops its handle.
  void start(Duration after, std::function<void()> fn) {
    timer_.expires_after(after);
    timer_.async_wait(
        [self = shared_from_this(), fn = std::move(fn)](boost::system::error_code ec) {
          // An expired wait may already be queued with no error when cancel() comes, so the flag
          // is tested too.
          if (!ec && !self->cancelled_.load()) fn();
        });
  }
  void cancel() override {
    // The timer object belongs to its executor; the flag takes effect at once.
    if (!cancelled_.exchange(true))
      boost::asio::post(timer_.get_executor(),
                        [self = shared_from_this()] { self->timer_.cancel(); });
  }

 private:
  boost::asio::steady_timer timer_;
  std::atomic<bool> cancelled_{false};
};

class SteadyClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::shared_ptr<Alarm> schedule(const boost::asio::any_io_executor& ex, Duration after,
                                  std::function<void()> fn) override {
    auto a = std::make_shared<SteadyAlarm>(ex);
    a->start(after, std::move(fn));
    return a;
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

struct VirtualClock::Entry : Alarm {
  TimePoint at;
  std::uint64_t seq;
  std::function<void()> fn;
  bool cancelled = false;
  // Frees the callback's captures now; the entry stays queued until it reaches the top.
  void cancel() override {
    cancelled = true;
    fn = nullptr;
  }
};

bool VirtualClock::Later::operator()(const std::shared_ptr<Entry>& a,
                                     const std::shared_ptr<Entry>& b) const {
  // Reversed order puts the earliest entry on top; equal times run in scheduling order.
  return a->at != b->at ? a->at > b->at : a->seq > b->seq;
}

std::shared_ptr<Alarm> VirtualClock::schedule(const boost::asio::any_io_executor&, Duration after,
                                              std::function<void()> fn) {
  auto e = std::make_shared<Entry>();
  // A negative delay counts as zero, so time cannot run backwards.
  e->at = now_ + std::max(after, Duration::zero());
  e->seq = seq_++;
  e->fn = std::move(fn);
  queue_.push(e);
  return e;
}

bool VirtualClock::run_until(boost::asio::io_context& io, const std::function<bool()>& done,
                             Duration limit) {
  const TimePoint deadline = now_ + limit;
  for (;;) {
    // A stopped io_context would make poll() return without running anything.
    io.restart();
    io.poll();
    bool worked = false;
    // h() stands first so that every hook runs, even after one has worked.
    for (auto& h : hooks_) worked = h() || worked;
    if (worked) continue;
    if (done()) return true;
    while (!queue_.empty() && queue_.top()->cancelled) queue_.pop();
    // An entry due exactly at the deadline still runs; later ones stay queued.
    if (queue_.empty() || queue_.top()->at > deadline) {
      // The time asked for has passed, with nothing more due in it.
      now_ = std::max(now_, deadline);
      return done();
    }
    auto e = queue_.top();
    queue_.pop();
    now_ = e->at;
    // Moved out first, so the callback can cancel its own alarm without destroying itself.
    auto fn = std::move(e->fn);
    e->cancelled = true;
    fn();
  }
}

}  // namespace chansctp
