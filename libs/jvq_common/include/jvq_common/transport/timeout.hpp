#pragma once
// The time-out wrapper every network phase runs under.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/log.hpp"

namespace jvq_common {

namespace asio = boost::asio;

inline constexpr std::string_view kDeadlineElapsed = "deadline has elapsed";

// The detail of timeout_error(): the caller's own deadline passed, told apart from other
// time-outs without reading the text.
struct DeadlineElapsed {};

inline Error timeout_error() {
  Error e(ErrorKind::TimedOut, std::string(kDeadlineElapsed));
  e.detail = DeadlineElapsed{};
  return e;
}

inline bool is_deadline_elapsed(const Error& e) {
  return e.detail_as<DeadlineElapsed>() != nullptr;
}

// now + ms on the monotonic clock; 30 years ahead when that would overflow.
std::chrono::steady_clock::time_point deadline_after_ms(std::uint64_t ms);

// Runs `op` until `deadline`; when the deadline passes first the operation is
// cancelled and abandoned and the result is "deadline has elapsed".
template <class T>
asio::awaitable<Result<T>> timeout_at(std::chrono::steady_clock::time_point deadline,
                                      asio::awaitable<Result<T>> op) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_at(deadline);
  auto r = co_await (std::move(op) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return std::unexpected(timeout_error());
}

template <class T>
asio::awaitable<Result<T>> timeout_after_ms(std::uint64_t ms, asio::awaitable<Result<T>> op) {
  return timeout_at(deadline_after_ms(ms), std::move(op));
}

// Waits `seconds` (finite and not negative) on the caller's timer; the short pauses of
// the IPC handler.
asio::awaitable<void> poll_ipc_sleep(float seconds);

}  // namespace jvq_common
