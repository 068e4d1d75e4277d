#include "jvq_common/transport/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testing/asio_run.hpp"
#include "testing/testing.hpp"

namespace jvq_common {
namespace {

namespace asio = boost::asio;

TEST(Runtime, BlockingWorkRunsOffTheTaskThreads) {
  Runtime rt({1, 2, "rt-test"});
  EXPECT_EQ(Runtime::current(), nullptr);
  auto task = [&]() -> asio::awaitable<std::pair<bool, bool>> {
    auto task_thread = std::this_thread::get_id();
    auto work = [&] {
      return std::this_thread::get_id() != task_thread && Runtime::current() == &rt;
    };
    bool elsewhere = co_await rt.spawn_blocking(std::move(work));
    co_return std::pair{elsewhere, Runtime::current() == &rt};
  };
  auto [elsewhere, inside] = rt.block_on(task());
  EXPECT_TRUE(elsewhere);
  EXPECT_TRUE(inside);

  auto failing = [&]() -> asio::awaitable<std::string> {
    auto work = []() -> int { throw std::runtime_error("disk on fire"); };
    try {
      co_await rt.spawn_blocking(std::move(work));
    } catch (const std::exception& e) {
      co_return e.what();
    }
    co_return "";
  };
  EXPECT_EQ(rt.block_on(failing()), "disk on fire");

  Runtime::Enter enter(rt);
  EXPECT_EQ(Runtime::current(), &rt);
}

// A task on a connection's strand goes on on that strand after blocking work, whichever
// pool thread ran it: what it touches next belongs to the connection.
TEST(Runtime, BlockingWorkResumesOnTheCallersStrand) {
  // Declared before the runtime, which outlives neither.
  std::atomic<bool> started{false};
  asio::cancellation_signal signal;
  Runtime rt({4, 2, "rt-test"});
  auto strand = asio::make_strand(rt.executor());
  auto task = [&]() -> asio::awaitable<std::vector<int>> {
    std::vector<int> off_strand;
    for (int i = 0; i < 50; ++i) {
      auto plain = [] { return 1; };
      int one = co_await rt.spawn_blocking(std::move(plain));
      if (one != 1 || !strand.running_in_this_thread()) off_strand.push_back(i);
      std::function<int(const std::atomic<bool>&)> job = [](const std::atomic<bool>&) { return 2; };
      std::function<int()> on_cancel = [] { return 0; };
      int two = co_await rt.spawn_blocking<int>(std::move(job), std::move(on_cancel));
      if (two != 2 || !strand.running_in_this_thread()) off_strand.push_back(1000 + i);
    }
    co_return off_strand;
  };
  auto done = asio::co_spawn(strand, task(), asio::use_future);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(done.get(), std::vector<int>{});

  // A cancelled await completes on the strand too, with the cancellation's value.
  auto cancelled = [&]() -> asio::awaitable<std::pair<int, bool>> {
    std::function<int(const std::atomic<bool>&)> job = [&started](const std::atomic<bool>& flag) {
      started = true;
      quillon_testing::wait_until([&] { return flag.load(); });
      return 2;
    };
    std::function<int()> on_cancel = [] { return 0; };
    int value = co_await rt.spawn_blocking<int>(std::move(job), std::move(on_cancel));
    co_return std::pair{value, strand.running_in_this_thread()};
  };
  auto stopped = asio::co_spawn(strand, cancelled(),
                                asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  ASSERT_TRUE(quillon_testing::wait_until([&] { return started.load(); }));
  asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), (std::pair{0, true}));
  // The slot's handler holds the strand: it goes while the runtime is still here.
  signal.slot().clear();
}

// A caller on a context of its own may end that context as soon as its await completes:
// the pool thread's post of the completion (which wakes the context) is over by then.
TEST(Runtime, CallersContextMayEndRightAfterACancellableJob) {
  Runtime rt({1, 2, "rt-test"});
  for (int i = 0; i < 200; ++i) {
    asio::io_context io;  // ends with each round
    std::function<int(const std::atomic<bool>&)> job = [i](const std::atomic<bool>&) { return i; };
    std::function<int()> on_cancel = [] { return -1; };
    auto task = [&]() -> asio::awaitable<int> {
      co_return co_await rt.spawn_blocking<int>(std::move(job), std::move(on_cancel));
    };
    ASSERT_EQ(quillon_testing::run_async(io, task()), i);
  }
}

// A caller's context may end while a job it awaits still runs on another runtime's pool
// (a caller outside the runtime, or one whose runtime is ending): the awaiting task goes
// with its context, and the job's late result is posted nowhere.
TEST(Runtime, ACallersContextMayEndBeforeTheJobItAwaits) {
  Runtime rt({1, 2, "rt-test"});
  for (const bool cancellable : {true, false}) {
    SCOPED_TRACE(cancellable ? "cancellable job" : "plain job");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<bool> resumed{false};
    auto owned = std::make_shared<int>(1);
    {
      asio::io_context io;
      auto task = [&](std::shared_ptr<int> keep) -> asio::awaitable<void> {
        auto wait = [&started, released] {
          started = true;
          released.wait();
          return 7;
        };
        if (cancellable) {
          std::function<int(const std::atomic<bool>&)> job = [wait](const std::atomic<bool>&) {
            return wait();
          };
          std::function<int()> on_cancel = [] { return -1; };
          co_await rt.spawn_blocking<int>(std::move(job), std::move(on_cancel));
        } else {
          co_await rt.spawn_blocking(std::move(wait));
        }
        resumed = true;
        (void)keep;
      };
      asio::co_spawn(io, task(owned), asio::detached);
      for (int i = 0; i < 2000 && !started; ++i) io.run_for(std::chrono::milliseconds(5));
      ASSERT_TRUE(started.load());
      EXPECT_EQ(owned.use_count(), 2);
    }
    // The task went with its context, before its job ended.
    EXPECT_EQ(owned.use_count(), 1);
    release.set_value();
    ASSERT_TRUE(quillon_testing::wait_until([&] { return rt.blocking_jobs_in_flight() == 0; }));
    EXPECT_FALSE(resumed.load());
  }
}

// Tasks still suspended at shutdown are destroyed, so what they own is released.
TEST(Runtime, ShutdownDestroysSuspendedTasks) {
  auto owned = std::make_shared<int>(1);
  std::atomic<bool> started{false};
  {
    Runtime rt({2, 1, "rt-test"});
    auto sleeper = [&](std::shared_ptr<int> keep) -> asio::awaitable<void> {
      asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::hours(1));
      started = true;
      co_await t.async_wait(asio::use_awaitable);
      (void)keep;
    };
    asio::co_spawn(rt.executor(), sleeper(owned), asio::detached);
    ASSERT_TRUE(quillon_testing::wait_until([&] { return started.load(); }));
    EXPECT_EQ(owned.use_count(), 2);
    rt.shutdown();
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(Runtime::current(), nullptr);
  }
}

}  // namespace
}  // namespace jvq_common
