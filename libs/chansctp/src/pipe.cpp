#include "chansctp/pipe.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <cstring>
#include <deque>

#include "async.hpp"

namespace chansctp {

struct MemoryPipe::Side {
  explicit Side(const Executor& ex) : ready(ex) {}
  std::deque<std::vector<std::uint8_t>> inbox;  // guarded by the pipe's mutex
  bool closed = false;
  std::function<void(std::vector<std::uint8_t>)> sink;
  Notify ready;
};

class MemoryPipe::Endpoint : public DatagramConn {
 public:
  Endpoint(std::shared_ptr<MemoryPipe> pipe, int side) : pipe_(std::move(pipe)), side_(side) {}

  boost::asio::awaitable<jvq_common::Result<std::size_t>> recv(
      std::span<std::uint8_t> buf) override {
    auto& s = *pipe_->sides_[side_];
    for (;;) {
      {
        std::lock_guard lk(pipe_->mu_);
        if (s.closed) co_return jvq_common::fail("connection closed");
        if (!s.inbox.empty()) {
          std::vector<std::uint8_t> d = std::move(s.inbox.front());
          s.inbox.pop_front();
          std::size_t n = std::min(d.size(), buf.size());
          std::memcpy(buf.data(), d.data(), n);
          co_return n;
        }
      }
      if (!co_await s.ready.wait()) {
        std::lock_guard lk(pipe_->mu_);
        co_return jvq_common::fail(s.closed ? "connection closed" : "cancelled");
      }
    }
  }

  boost::asio::awaitable<jvq_common::Result<void>> send(
      std::span<const std::uint8_t> datagram) override {
    {
      std::lock_guard lk(pipe_->mu_);
      if (pipe_->sides_[side_]->closed) co_return jvq_common::fail("connection closed");
    }
    pipe_->send(side_, datagram);
    co_return jvq_common::Result<void>{};
  }

  boost::asio::awaitable<void> close() override {
    auto& s = *pipe_->sides_[side_];
    {
      std::lock_guard lk(pipe_->mu_);
      s.closed = true;
      s.inbox.clear();
    }
    s.ready.close();
    co_return;
  }

 private:
  std::shared_ptr<MemoryPipe> pipe_;
  int side_;
};

MemoryPipe::MemoryPipe(boost::asio::any_io_executor ex, std::shared_ptr<Clock> clock,
                       LinkImpairment a, LinkImpairment b, std::uint64_t seed)
    : ex_(std::move(ex)), clock_(std::move(clock)), rng_(seed), impairment_{a, b} {
  sides_[0] = std::make_shared<Side>(ex_);
  sides_[1] = std::make_shared<Side>(ex_);
}

std::shared_ptr<MemoryPipe> MemoryPipe::create(boost::asio::any_io_executor ex,
                                               std::shared_ptr<Clock> clock, LinkImpairment a_to_b,
                                               LinkImpairment b_to_a, std::uint64_t seed) {
  return std::shared_ptr<MemoryPipe>(
      new MemoryPipe(std::move(ex), std::move(clock), a_to_b, b_to_a, seed));
}

std::shared_ptr<DatagramConn> MemoryPipe::endpoint(int side) {
  return std::make_shared<Endpoint>(shared_from_this(), side);
}

void MemoryPipe::set_sink(int side, std::function<void(std::vector<std::uint8_t>)> sink) {
  std::lock_guard lk(mu_);
  sides_[side]->sink = std::move(sink);
}

void MemoryPipe::set_observer(Observer observer) {
  std::lock_guard lk(mu_);
  observer_ = std::move(observer);
}

void MemoryPipe::set_impairment(int from_side, LinkImpairment impairment) {
  std::lock_guard lk(mu_);
  impairment_[from_side] = impairment;
}

void MemoryPipe::close() {
  for (auto& side : sides_) {
    {
      std::lock_guard lk(mu_);
      side->closed = true;
      side->inbox.clear();
    }
    side->ready.close();
  }
}

MemoryPipe::Counters MemoryPipe::counters(int from_side) const {
  std::lock_guard lk(mu_);
  return counters_[from_side];
}

void MemoryPipe::send(int from, std::span<const std::uint8_t> datagram) {
  Observer obs;
  std::vector<Duration> delays;
  {
    std::lock_guard lk(mu_);
    obs = observer_;
    const LinkImpairment& imp = impairment_[from];
    Counters& c = counters_[from];
    ++c.sent;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto one_delay = [&] {
      Duration d = imp.delay;
      if (imp.jitter > Duration::zero())
        d += Duration(std::uniform_int_distribution<Duration::rep>(0, imp.jitter.count())(rng_));
      return d;
    };
    if (imp.loss > 0 && u(rng_) < imp.loss) {
      ++c.lost;
    } else {
      delays.push_back(one_delay());
      if (imp.duplicate > 0 && u(rng_) < imp.duplicate) {
        ++c.duplicated;
        delays.push_back(one_delay());
      }
    }
  }
  if (obs) obs(from, datagram);
  for (Duration d : delays) {
    std::vector<std::uint8_t> copy(datagram.begin(), datagram.end());
    int to = 1 - from;
    // The clock keeps its alarms; a weak reference keeps it from keeping the pipe.
    clock_->schedule(ex_, d, [weak = weak_from_this(), to, copy = std::move(copy)]() mutable {
      if (auto self = weak.lock()) self->deliver(to, std::move(copy));
    });
  }
}

void MemoryPipe::deliver(int to, std::vector<std::uint8_t> datagram) {
  auto& s = *sides_[to];
  std::function<void(std::vector<std::uint8_t>)> sink;
  {
    std::lock_guard lk(mu_);
    if (s.closed) return;
    if (!s.sink) {
      if (s.inbox.size() >= impairment_[1 - to].queue_limit) {
        ++counters_[1 - to].overflowed;
        return;
      }
      ++counters_[1 - to].delivered;
      s.inbox.push_back(std::move(datagram));
    } else {
      ++counters_[1 - to].delivered;
      sink = s.sink;
    }
  }
  if (sink)
    sink(std::move(datagram));
  else
    s.ready.notify();
}

}  // namespace chansctp
