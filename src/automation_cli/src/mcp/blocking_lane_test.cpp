#include "mcp/blocking_lane.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace automation_cli::mcp {
namespace {

using namespace std::chrono_literals;

jvq_common::Runtime::Options one_of_each() {
  jvq_common::Runtime::Options o;
  o.worker_threads = 1;
  o.blocking_threads = 1;
  o.name = "lane-test";
  return o;
}

TEST(BlockingLane, RunsJobsInOrderOffTheTaskThreadAndResumesOnIt) {
  jvq_common::Runtime rt(one_of_each());
  auto task = [&]() -> boost::asio::awaitable<std::vector<std::string>> {
    BlockingLane lane(rt);
    std::vector<std::string> seen;
    const auto task_thread = std::this_thread::get_id();
    for (int i = 0; i < 3; ++i) {
      auto job = [i, task_thread] {
        return std::to_string(i) +
               (std::this_thread::get_id() == task_thread ? " on the task thread" : "");
      };
      seen.push_back(co_await lane.run(std::move(job)));
      if (std::this_thread::get_id() != task_thread) seen.push_back("resumed elsewhere");
    }
    co_return seen;
  };
  EXPECT_EQ(rt.block_on(task()), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(BlockingLane, ThrowingJobYieldsAnError) {
  jvq_common::Runtime rt(one_of_each());
  auto task = [&]() -> boost::asio::awaitable<jvq_common::Result<int>> {
    BlockingLane lane(rt);
    auto job = []() -> jvq_common::Result<int> { throw std::runtime_error("no disk"); };
    co_return co_await lane.run(std::move(job));
  };
  auto r = rt.block_on(task());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "blocking task failed: no disk");
}

// A lane that is kept (not destroyed) gives its thread back once idle: the pool's only
// thread then serves other blocking work, and the runtime shuts down.
TEST(BlockingLane, IdleLaneGivesItsThreadBack) {
  jvq_common::Runtime rt(one_of_each());
  BlockingLane lane(rt);
  auto task = [&]() -> boost::asio::awaitable<int> {
    auto first = [] { return 1; };
    int a = co_await lane.run(std::move(first));
    auto other = [] { return 2; };
    co_return a + co_await rt.spawn_blocking(std::move(other));
  };
  auto done = boost::asio::co_spawn(rt.executor(), task(), boost::asio::use_future);
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(done.get(), 3);
}

}  // namespace
}  // namespace automation_cli::mcp
