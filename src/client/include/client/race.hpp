#pragma once
// The race between a WebRTC way of reaching a peer and the other ways. A direct WebRTC
// connection wins at once; any other success is held while something else is still
// trying, and the rest get a grace delay in which a direct WebRTC connection still wins.
//
// Every attempt runs as a task of its own on the caller's executor, which must be a
// strand (or a one-thread context): the race, its attempts and its timer share it.
// When the race returns (or is cancelled, or destroyed) the attempts still running are
// cancelled and their late outcomes dropped.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace client {

// The grace delay's wait; tests replace it to expire the delay when they say.
using GraceSleep = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;
GraceSleep steady_grace_sleep();

// An outcome that knows whether its connection is direct.
template <class T>
concept RaceOutcome = requires(const T& t) {
  { t.direct } -> std::convertible_to<bool>;
};

namespace detail {

template <class T>
struct RaceEvent {
  enum class From { WebRtc, Fallback, Timer } from = From::Timer;
  std::optional<jvq_common::Result<T>> result;
};

template <class T>
struct RaceShared {
  using Channel = boost::asio::experimental::channel<void(boost::system::error_code,
                                                          std::shared_ptr<RaceEvent<T>>)>;
  RaceShared(const boost::asio::any_io_executor& ex, std::size_t tasks)
      : events(ex, tasks), signals(tasks) {}
  Channel events;
  std::vector<boost::asio::cancellation_signal> signals;  // one per task
  void cancel_all() {
    for (auto& s : signals) s.emit(boost::asio::cancellation_type::terminal);
  }
};

template <class T>
void spawn_race_task(const std::shared_ptr<RaceShared<T>>& shared, std::size_t index,
                     typename RaceEvent<T>::From from,
                     boost::asio::awaitable<jvq_common::Result<T>> op) {
  auto ex = shared->events.get_executor();
  boost::asio::co_spawn(
      ex,
      [](std::shared_ptr<RaceShared<T>> s, typename RaceEvent<T>::From from,
         boost::asio::awaitable<jvq_common::Result<T>> op) -> boost::asio::awaitable<void> {
        auto event = std::make_shared<RaceEvent<T>>();
        event->from = from;
        try {
          event->result = co_await std::move(op);
        } catch (const std::exception& ex) {
          // A cancelled wait ends its attempt with an exception; nobody awaits it then.
          event->result = std::unexpected(jvq_common::Error(ex.what()));
        }
        s->events.try_send(boost::system::error_code{}, std::move(event));
      }(shared, from, std::move(op)),
      boost::asio::bind_cancellation_slot(shared->signals[index].slot(), boost::asio::detached));
}

// Cancels what is still running when the race ends in any way.
template <class T>
struct RaceGuard {
  std::shared_ptr<RaceShared<T>> shared;
  ~RaceGuard() {
    shared->cancel_all();
    shared->events.close();
  }
};

}  // namespace detail

// The first success of `attempts`, started together; the rest are cancelled. When all
// fail, the error of the one that failed last.
template <class T>
boost::asio::awaitable<jvq_common::Result<T>> first_success(
    std::vector<boost::asio::awaitable<jvq_common::Result<T>>> attempts) {
  using Event = detail::RaceEvent<T>;
  if (attempts.empty()) co_return std::unexpected(jvq_common::Error("no attempt"));
  auto ex = co_await boost::asio::this_coro::executor;
  auto shared = std::make_shared<detail::RaceShared<T>>(ex, attempts.size());
  detail::RaceGuard<T> guard{shared};
  for (std::size_t i = 0; i < attempts.size(); ++i)
    detail::spawn_race_task<T>(shared, i, Event::From::Fallback, std::move(attempts[i]));
  std::optional<jvq_common::Error> last;
  for (std::size_t left = attempts.size(); left > 0; --left) {
    boost::system::error_code ec;
    auto e = co_await shared->events.async_receive(
        boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(jvq_common::Error("connection race cancelled"));
    if (*e->result) co_return std::move(**e->result);
    last = std::move(e->result->error());
  }
  co_return std::unexpected(std::move(*last));
}

template <RaceOutcome T>
boost::asio::awaitable<jvq_common::Result<T>> race_webrtc_with_fallback(
    std::optional<boost::asio::awaitable<jvq_common::Result<T>>> webrtc,
    std::vector<boost::asio::awaitable<jvq_common::Result<T>>> fallbacks, std::uint64_t delay_ms,
    GraceSleep sleep = steady_grace_sleep()) {
  using jvq_common::Error;
  using Event = detail::RaceEvent<T>;
  using From = typename Event::From;
  if (fallbacks.empty()) co_return std::unexpected(Error("no fallback attempt"));

  auto ex = co_await boost::asio::this_coro::executor;
  const std::size_t tasks = fallbacks.size() + 2;  // the attempts, WebRTC and the timer
  auto shared = std::make_shared<detail::RaceShared<T>>(ex, tasks);
  detail::RaceGuard<T> guard{shared};

  enum class WebRtcState { Running, Failed, Gone };
  WebRtcState webrtc_state = webrtc ? WebRtcState::Running : WebRtcState::Gone;
  if (webrtc) detail::spawn_race_task<T>(shared, 0, From::WebRtc, std::move(*webrtc));
  std::size_t fallbacks_running = fallbacks.size();
  for (std::size_t i = 0; i < fallbacks.size(); ++i)
    detail::spawn_race_task<T>(shared, i + 2, From::Fallback, std::move(fallbacks[i]));

  std::optional<T> held;
  bool timer_armed = false;
  std::optional<Error> webrtc_error, fallback_error;
  auto hold = [&](T outcome) {
    if (held) return;
    held.emplace(std::move(outcome));
    timer_armed = true;
    boost::asio::co_spawn(
        ex,
        [](std::shared_ptr<detail::RaceShared<T>> s, GraceSleep sleep,
           std::chrono::milliseconds d) -> boost::asio::awaitable<void> {
          co_await sleep(d);
          s->events.try_send(boost::system::error_code{}, std::make_shared<Event>());
        }(shared, sleep, std::chrono::milliseconds(delay_ms)),
        boost::asio::bind_cancellation_slot(shared->signals[1].slot(), boost::asio::detached));
  };
  auto both_failed = [&] {
    return Error("WebRTC failed: " + webrtc_error->message +
                 "; fallback failed: " + fallback_error->message);
  };

  // Events that are ready together are taken in a rotating order from a random start.
  std::minstd_rand rng(std::random_device{}());
  std::list<std::shared_ptr<Event>> ready;
  while (true) {
    if (ready.empty()) {
      boost::system::error_code ec;
      auto e = co_await shared->events.async_receive(
          boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return std::unexpected(Error("connection race cancelled"));
      ready.push_back(std::move(e));
    }
    while (true) {
      auto more =
          shared->events.try_receive([&](boost::system::error_code, std::shared_ptr<Event> e) {
            ready.push_back(std::move(e));
          });
      if (!more) break;
    }
    auto it = ready.begin();
    std::advance(it, std::uniform_int_distribution<std::size_t>(0, ready.size() - 1)(rng));
    std::shared_ptr<Event> e = std::move(*it);
    ready.erase(it);

    switch (e->from) {
      case From::WebRtc: {
        auto& r = *e->result;
        if (r) {
          webrtc_state = WebRtcState::Gone;
          if (r->direct || fallbacks_running == 0) co_return std::move(*r);
          hold(std::move(*r));
        } else {
          webrtc_state = WebRtcState::Failed;
          webrtc_error = std::move(r.error());
          if (fallbacks_running > 0) break;
          if (held) co_return std::move(*held);
          if (fallback_error) co_return std::unexpected(both_failed());
          co_return std::unexpected(Error("WebRTC failed: " + webrtc_error->message));
        }
        break;
      }
      case From::Fallback: {
        auto& r = *e->result;
        --fallbacks_running;
        if (r) {
          if (webrtc_state == WebRtcState::Running || fallbacks_running > 0) {
            hold(std::move(*r));
            break;
          }
          co_return std::move(*r);
        }
        fallback_error = std::move(r.error());
        if (fallbacks_running > 0) break;
        if (webrtc_state == WebRtcState::Failed) {
          if (held) co_return std::move(*held);
          co_return std::unexpected(both_failed());
        }
        if (webrtc_state == WebRtcState::Running) break;
        if (held) co_return std::move(*held);
        co_return std::unexpected(std::move(*fallback_error));
      }
      case From::Timer:
        if (timer_armed && held) co_return std::move(*held);
        break;
    }
  }
}

}  // namespace client
