#include "client/race.hpp"

namespace client {

GraceSleep steady_grace_sleep() {
  return [](std::chrono::milliseconds d) -> boost::asio::awaitable<void> {
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, d);
    boost::system::error_code ec;
    co_await t.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  };
}

}  // namespace client
