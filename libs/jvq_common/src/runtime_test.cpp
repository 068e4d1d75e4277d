#include "jvq_common/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "testing/testing.hpp"

namespace jvq_common {
namespace {

namespace asio = boost::asio;

TEST(Runtime, BlockingWorkRunsOffTheTaskThreads) {
  Runtime rt({1, 2, "rt-test"});
  EXPECT_EQ(Runtime::current(), nullptr);
  auto task = [&]() -> asio::awaitable<std::pair<bool, bool>> {
    auto task_thread = std::this_thread::get_id();
    auto work = [&] { return std::this_thread::get_id() != task_thread && Runtime::current() == &rt; };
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
