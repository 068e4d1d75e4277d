#pragma once
// The few asynchronous primitives the association needs, on Asio channels: a wake-up
// with one pending signal, an asynchronous mutex and a byte budget. All of them can be
// closed, which releases every waiter with a failure.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdint>

namespace chansctp {

using Executor = boost::asio::any_io_executor;

// One pending wake-up: a signal given while nobody waits is kept for the next waiter.
class Notify {
 public:
  explicit Notify(const Executor& ex) : ch_(ex, 1) {}
  void notify() { ch_.try_send(boost::system::error_code{}); }
  // Wakes every waiter, now and later, with false.
  void close() { ch_.close(); }
  bool is_open() const { return ch_.is_open(); }
  boost::asio::awaitable<bool> wait() {
    auto [ec] = co_await ch_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
  }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ch_;
};

class AsyncMutex {
 public:
  explicit AsyncMutex(const Executor& ex) : ch_(ex, 1) {
    ch_.try_send(boost::system::error_code{});
  }
  // False once closed.
  boost::asio::awaitable<bool> lock() {
    auto [ec] = co_await ch_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
  }
  void unlock() { ch_.try_send(boost::system::error_code{}); }
  void close() { ch_.close(); }

 private:
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> ch_;
};

// A counting semaphore of bytes with a single waiter at a time (writers queue on a
// mutex in front of it).
class ByteBudget {
 public:
  ByteBudget(const Executor& ex, std::int64_t permits) : permits_(permits), released_(ex) {}
  // False once closed.
  boost::asio::awaitable<bool> acquire(std::int64_t n) {
    for (;;) {
      if (closed_.load()) co_return false;
      std::int64_t cur = permits_.load();
      if (cur >= n) {
        if (permits_.compare_exchange_weak(cur, cur - n)) co_return true;
        continue;
      }
      if (!co_await released_.wait()) co_return false;
    }
  }
  void release(std::int64_t n) {
    permits_.fetch_add(n);
    released_.notify();
  }
  void close() {
    closed_.store(true);
    released_.close();
  }
  std::int64_t available() const { return permits_.load(); }

 private:
  std::atomic<std::int64_t> permits_;
  std::atomic<bool> closed_{false};
  Notify released_;
};

}  // namespace chansctp
