#pragma once
// Runs coroutines of the transport to completion in tests.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quillon_testing {

// Runs the handlers of `io` until `pred` holds, testing it after each one, or `limit`
// passes; returns its last value. Whatever makes `pred` true must run on `io`: once `io`
// has no work left, nothing can, and this returns at once.
template <class Pred>
bool run_until(boost::asio::io_context& io, Pred pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    if (io.run_one_for(deadline - now) == 0 && io.stopped()) return pred();
  }
}

// Runs `op` on `io` until it completes (bounded by `limit`) and returns its value.
template <class T>
T run_async(boost::asio::io_context& io, boost::asio::awaitable<T> op,
            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  struct Out {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
  };
  auto out = std::make_shared<Out>();
  boost::asio::co_spawn(
      io,
      [](boost::asio::awaitable<T> op, std::shared_ptr<Out> out) -> boost::asio::awaitable<void> {
        try {
          out->value.emplace(co_await std::move(op));
        } catch (...) {
          out->error = std::current_exception();
        }
        out->done = true;
      }(std::move(op), out),
      boost::asio::detached);
  if (!run_until(
          io, [&] { return out->done; }, limit))
    throw std::runtime_error(io.stopped() ? "run_async: nothing left to run"
                                          : "run_async: time limit");
  if (out->error) std::rethrow_exception(out->error);
  return std::move(*out->value);
}

// The same for an operation without a value.
inline void run_async(boost::asio::io_context& io, boost::asio::awaitable<void> op,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  run_async(
      io,
      [](boost::asio::awaitable<void> op) -> boost::asio::awaitable<bool> {
        co_await std::move(op);
        co_return true;
      }(std::move(op)),
      limit);
}

}  // namespace quillon_testing
