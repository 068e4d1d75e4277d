#include "jvq_common/transport/timeout.hpp"

namespace jvq_common {

std::chrono::steady_clock::time_point deadline_after_ms(std::uint64_t ms) {
  using namespace std::chrono;
  auto now = steady_clock::now();
  auto room = duration_cast<milliseconds>(steady_clock::time_point::max() - now).count();
  if (ms >= static_cast<std::uint64_t>(room))
    return now + duration_cast<steady_clock::duration>(hours(24 * 365 * 30));
  return now + milliseconds(static_cast<std::int64_t>(ms));
}

asio::awaitable<void> poll_ipc_sleep(float seconds) {
  using namespace std::chrono;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  double s = seconds > 0 ? static_cast<double>(seconds) : 0.0;
  timer.expires_after(duration_cast<nanoseconds>(duration<double>(s)));
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace jvq_common
