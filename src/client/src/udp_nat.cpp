#include "client/udp_nat.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "elapsed.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "log_target.hpp"

namespace client {

namespace {
namespace asio = boost::asio;
using udp = asio::ip::udp;

jvq_common::LogThrottle& socket_error_throttle() {
  static auto* t = new jvq_common::LogThrottle(std::chrono::seconds(60));
  return *t;
}

std::string endpoint_text(const udp::endpoint& ep) {
  return jvq_common::endpoint_text(jvq_common::tcp::endpoint(ep.address(), ep.port()));
}
}  // namespace

asio::awaitable<jvq_common::Result<void>> udp_nat_test(std::shared_ptr<UdpSocket> socket,
                                                       udp::endpoint server,
                                                       std::shared_ptr<UdpPortCell> cell,
                                                       std::shared_ptr<StopHandle::Receiver> stop,
                                                       UdpNatTestLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  using clock = std::chrono::steady_clock;
  jvq_common::RendezvousMessage request;
  request.mutable_test_nat_request().serial = 0;
  const std::vector<std::uint8_t> packet = jvq_common::rendezvous_message_to_bytes(request);
  if (packet.empty()) co_return jvq_common::fail("UDP NAT test request could not be encoded");

  const auto start = clock::now();
  std::uint64_t packets_sent = 0;
  boost::system::error_code ec;
  for (int i = 0; i < 2; ++i) {
    socket->send_to(asio::buffer(packet), server, 0, ec);
    if (ec) {
      JVQ_WARN(kTarget, "Failed to send initial UDP NAT test packet: {}", ec.message());
    } else {
      ++packets_sent;
    }
  }
  auto last_send = clock::now();
  std::chrono::milliseconds interval = limits.first_interval;
  std::vector<std::uint8_t> buf(1500);
  asio::steady_timer retry(co_await asio::this_coro::executor);

  for (bool done = false; !done;) {
    if (stop->stopped()) {
      JVQ_DEBUG(kTarget, "UDP NAT test received stop signal after {} packets", packets_sent);
      break;
    }
    udp::endpoint from;
    retry.expires_after(interval);
    auto event = co_await (
        socket->async_receive_from(asio::buffer(buf), from, asio::as_tuple(asio::use_awaitable)) ||
        retry.async_wait(asio::as_tuple(asio::use_awaitable)) || stop->wait());
    switch (event.index()) {
      case 2:
        continue;  // the stop flag decides
      case 1: {
        if (clock::now() - last_send < interval) continue;
        socket->send_to(asio::buffer(packet), server, 0, ec);
        if (ec) {
          JVQ_WARN(kTarget, "Failed to send UDP NAT test retry packet: {}", ec.message());
        } else {
          ++packets_sent;
        }
        interval =
            std::min(std::chrono::milliseconds(interval.count() * 3 / 2), limits.max_interval);
        last_send = clock::now();
        continue;
      }
      default:
        break;
    }
    auto [rec, n] = std::get<0>(event);
    if (rec) {
      if (auto count = socket_error_throttle().check())
        JVQ_WARN(kTarget, "UDP NAT test socket error x{}, last: {}", *count, rec.message());
      asio::steady_timer pause(co_await asio::this_coro::executor);
      pause.expires_after(limits.error_pause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    // An unconnected socket hears everyone; only the server names our port.
    if (from != server) continue;
    auto m = jvq_common::rendezvous_message_parse(std::span<const std::uint8_t>(buf.data(), n));
    if (!m) {
      JVQ_WARN(kTarget, "Failed to parse UDP NAT test response: {}", m.error().message);
      continue;
    }
    if (const auto* r = m->test_nat_response()) {
      std::lock_guard lk(cell->mu);
      cell->port = static_cast<std::uint16_t>(r->port);
      done = true;
    }
  }
  const std::uint16_t port = cell->get();
  JVQ_DEBUG(kTarget, "UDP NAT test to {} finished: time={}, port={}, packets_sent={}, success={}",
            endpoint_text(server), detail::format_elapsed(clock::now() - start), port, packets_sent,
            port != 0);
  co_return jvq_common::Result<void>{};
}

}  // namespace client
