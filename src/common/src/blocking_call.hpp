#pragma once
// Runs a blocking call on a thread of its own and resumes the awaiting coroutine on its
// executor with the result. Cancelling the await (a time-out, a losing race) completes
// it at once with `on_cancel()` and raises the flag the call polls, so the call can stop
// early; its late result is then dropped.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace common::detail {

namespace asio = boost::asio;

// Calls whose thread has not finished yet (a cancelled call runs on until it notices).
inline std::atomic<int> g_blocking_calls_in_flight{0};
inline int blocking_calls_in_flight() { return g_blocking_calls_in_flight.load(); }

template <class T>
struct BlockingCallState {
  std::mutex mu;
  std::optional<asio::any_completion_handler<void(T)>> handler;
  asio::cancellation_slot slot;
  asio::any_io_executor executor;
  asio::any_io_executor work;  // keeps the caller's runtime alive while the call runs
  std::atomic<bool> cancelled{false};

  // Runs on the caller's executor: exactly one of the result and the cancellation wins.
  void finish(T value) {
    std::optional<asio::any_completion_handler<void(T)>> h;
    {
      std::lock_guard lk(mu);
      if (!handler) return;
      h = std::move(handler);
      handler.reset();
      work = asio::any_io_executor();
    }
    if (slot.is_connected()) slot.clear();
    std::move (*h)(std::move(value));
  }
};

template <class T>
asio::awaitable<T> blocking_call(std::function<T(const std::atomic<bool>& cancelled)> call,
                                 std::function<T()> on_cancel) {
  auto state = std::make_shared<BlockingCallState<T>>();
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [state, call = std::move(call), on_cancel = std::move(on_cancel)](auto handler) mutable {
        state->executor = asio::get_associated_executor(handler);
        state->work = asio::prefer(state->executor, asio::execution::outstanding_work.tracked);
        state->slot = asio::get_associated_cancellation_slot(handler);
        state->handler.emplace(std::move(handler));
        if (state->slot.is_connected()) {
          state->slot.assign([state, on_cancel](asio::cancellation_type) {
            state->cancelled = true;
            asio::post(state->executor, [state, on_cancel] { state->finish(on_cancel()); });
          });
        }
        ++g_blocking_calls_in_flight;
        std::thread([state, call = std::move(call)]() mutable {
          {
            T value = call(state->cancelled);
            // After a cancellation the awaiting side has moved on and may have shut its
            // runtime down; the result is not delivered then.
            if (!state->cancelled)
              asio::post(state->executor,
                         [state, value = std::move(value)]() mutable { state->finish(std::move(value)); });
          }
          call = nullptr;
          state.reset();
          --g_blocking_calls_in_flight;
        }).detach();
      },
      asio::use_awaitable);
}

}  // namespace common::detail
