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
  io.restart();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!out->done) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("run_async: time limit");
    io.run_one_for(std::chrono::milliseconds(50));
  }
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
