#include "jvq_common/transport/timeout.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "testing/asio_run.hpp"

namespace jvq_common {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

asio::awaitable<Result<int>> never_done() {
  asio::steady_timer t(co_await asio::this_coro::executor, 1h);
  co_await t.async_wait(asio::use_awaitable);
  co_return 1;
}

asio::awaitable<Result<int>> fails_with(Error e) { co_return std::unexpected(std::move(e)); }

// A passed deadline is known by its detail: an inner error reading the same (a peer's
// text, a lower layer's own time-out wrapped in words) is the inner error, not ours.
TEST(Timeout, APassedDeadlineIsToldApartFromAnErrorThatReadsTheSame) {
  asio::io_context io;
  auto passed = quillon_testing::run_async(io, timeout_after_ms(0, never_done()));
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().message, "deadline has elapsed");
  EXPECT_EQ(passed.error().kind, ErrorKind::TimedOut);
  EXPECT_TRUE(is_deadline_elapsed(passed.error()));

  auto inner = quillon_testing::run_async(
      io, timeout_after_ms(60000, fails_with(Error(ErrorKind::TimedOut, "deadline has elapsed"))));
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().message, "deadline has elapsed");
  EXPECT_FALSE(is_deadline_elapsed(inner.error()));
}

}  // namespace
}  // namespace jvq_common
