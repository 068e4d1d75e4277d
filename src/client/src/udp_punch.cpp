#include "client/udp_punch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "elapsed.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "log_target.hpp"

namespace client {

namespace {
constexpr std::size_t kReceiveBuffer = 1500;
namespace asio = boost::asio;
}  // namespace

std::array<std::uint8_t, kPunchProbeLen> punch_datagram(const std::array<std::uint8_t, 4>& magic,
                                                        std::uint64_t token) {
  std::array<std::uint8_t, kPunchProbeLen> out{};
  std::copy(magic.begin(), magic.end(), out.begin());
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(token >> (8 * i));
  return out;
}

std::uint64_t new_punch_token() {
  const std::uint64_t high = jvq_common::time_random15();
  const std::uint64_t low = jvq_common::time_random15();
  return (high << 32) | low;
}

asio::awaitable<jvq_common::Result<std::optional<std::vector<std::uint8_t>>>> udp_punch(
    std::shared_ptr<UdpSocket> socket, bool wait_for_data, PunchLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  using clock = std::chrono::steady_clock;
  using Out = std::optional<std::vector<std::uint8_t>>;
  const std::uint64_t token = new_punch_token();
  const auto probe = punch_datagram(kPunchProbeMagic, token);
  std::array<std::uint8_t, kPunchProbeLen> ack{};
  std::vector<std::uint8_t> buf(kReceiveBuffer);
  boost::system::error_code ec;

  // Datagrams that were waiting before the punch are stale.
  socket->non_blocking(true, ec);
  while (!ec) socket->receive(asio::buffer(buf), 0, ec);
  socket->non_blocking(false, ec);

  std::uint32_t probes_sent = 1, probes_received = 0, recv_errors = 0;
  bool acknowledged = false;
  socket->send(asio::buffer(probe), 0, ec);  // a lost probe still counts
  const auto start = clock::now();
  const auto deadline = start + limits.total;
  // Microseconds keep the 1.5 steps exact (67.5 ms, 101.25 ms, 151.875 ms).
  std::chrono::microseconds interval = limits.first_interval;
  auto next_probe = start + interval;
  asio::steady_timer timer(co_await asio::this_coro::executor);

  for (;;) {
    timer.expires_at(std::min(deadline, next_probe));
    auto event =
        co_await (socket->async_receive(asio::buffer(buf), asio::as_tuple(asio::use_awaitable)) ||
                  timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (event.index() == 1) {
      const auto now = clock::now();
      if (now >= deadline) {
        co_return jvq_common::fail(
            jvq_common::ErrorKind::TimedOut,
            fmt::format("UDP punch is timed out, {} probes sent, {} probes received, acked: {}, {} "
                        "recv errors absorbed",
                        probes_sent, probes_received, acknowledged, recv_errors));
      }
      if (now >= next_probe) {
        socket->send(asio::buffer(probe), 0, ec);
        ++probes_sent;
        interval = std::min<std::chrono::microseconds>(interval * 3 / 2, limits.max_interval);
        next_probe = now + interval;
      }
      continue;
    }
    auto [rec, n] = std::get<0>(event);
    if (rec) {
      if (recv_errors++ == 0)
        JVQ_DEBUG(kCommonTarget, "UDP punch recv error (treated as loss): {}", rec.message());
      asio::steady_timer pause(co_await asio::this_coro::executor);
      pause.expires_after(limits.error_pause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (n == 0) continue;
    if (n == kPunchProbeLen &&
        std::equal(kPunchAckMagic.begin(), kPunchAckMagic.end(), buf.begin())) {
      if (!std::equal(probe.begin() + 4, probe.end(), buf.begin() + 4))
        continue;  // an older punch's
      if (!wait_for_data) {
        JVQ_DEBUG(kCommonTarget, "UDP punch confirmed in {}, {} probes sent, {} received",
                  detail::format_elapsed(clock::now() - start), probes_sent, probes_received);
        co_return Out{};
      }
      acknowledged = true;
      continue;
    }
    if (n == kPunchProbeLen &&
        std::equal(kPunchProbeMagic.begin(), kPunchProbeMagic.end(), buf.begin())) {
      ++probes_received;
      std::copy(kPunchAckMagic.begin(), kPunchAckMagic.end(), ack.begin());
      std::copy(buf.begin() + 4, buf.begin() + kPunchProbeLen, ack.begin() + 4);
      socket->send(asio::buffer(ack), 0, ec);
      continue;
    }
    JVQ_DEBUG(kCommonTarget, "UDP punch confirmed by {} bytes of peer data in {}, {} probes sent",
              n, detail::format_elapsed(clock::now() - start), probes_sent);
    co_return Out(
        std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n)));
  }
}

PunchBeforeKcp punch_before_kcp(PunchLimits limits) {
  return [limits](std::shared_ptr<UdpSocket> socket) -> asio::awaitable<jvq_common::Result<void>> {
    auto punched = co_await udp_punch(std::move(socket), false, limits);
    if (!punched) co_return std::unexpected(punched.error());
    co_return jvq_common::Result<void>{};
  };
}

}  // namespace client
