#include "kcp_stream/kcp_connect.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>

#include "jvq_common/base/log.hpp"

namespace kcp_stream {

using jvq_common::ConnStream;
using jvq_common::Error;
using jvq_common::fail;

namespace {

constexpr const char* kClientTarget = "libcorvella::client";
constexpr const char* kLoopTarget = "libcorvella::kcp_stream";
constexpr std::size_t kRecvBuffer = 1500;
constexpr auto kErrorPause = std::chrono::milliseconds(10);
constexpr std::size_t kInputCapacity = 1024, kOutputCapacity = 1024;

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  auto [ec] = co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

// Output channel to socket; never returns by itself.
asio::awaitable<void> send_pump(SharedUdpSocket socket, DatagramReceiver& output) {
  for (;;) {
    std::optional<Datagram> d = co_await output.receive();
    if (!d) {
      // Closed: nothing more to send, but the loop lives until it is told to stop.
      asio::steady_timer forever(co_await asio::this_coro::executor,
                                 asio::steady_timer::time_point::max());
      auto [ec] = co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      continue;
    }
    auto [ec, n] =
        co_await socket->async_send(asio::buffer(*d), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      if (auto count = kcp_send_error_throttle().check())
        JVQ_DEBUG(kLoopTarget, "KCP send error x{} (treated as loss), last: {}", *count,
                  ec.message());
      co_await pause(kErrorPause);
    }
  }
}

// Socket to input channel; never returns by itself.
asio::awaitable<void> recv_pump(SharedUdpSocket socket, DatagramSender input) {
  std::array<std::uint8_t, kRecvBuffer> buf;
  for (;;) {
    auto [ec, n] =
        co_await socket->async_receive(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (ec == asio::error::operation_aborted) co_return;
      if (auto count = kcp_recv_error_throttle().check())
        JVQ_DEBUG(kLoopTarget, "KCP recv error x{} (treated as loss), last: {}", *count,
                  ec.message());
      co_await pause(kErrorPause);
      continue;
    }
    if (n < kMinEndpointDatagram) continue;
    // A closed input channel drops the datagram; the loop goes on.
    Datagram d(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    co_await input.send(std::move(d));
  }
}

}  // namespace

StopSender& StopSender::operator=(StopSender&& o) noexcept {
  if (this != &o) {
    stop();
    ch_ = std::move(o.ch_);
  }
  return *this;
}

void StopSender::stop() noexcept {
  if (ch_) ch_->close();
  ch_.reset();
}

asio::awaitable<void> StopReceiver::wait() {
  auto [ec] = co_await ch_->async_receive(asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

std::pair<StopSender, StopReceiver> make_stop_signal(const asio::any_io_executor& ex) {
  auto ch =
      std::make_shared<asio::experimental::concurrent_channel<void(boost::system::error_code)>>(ex,
                                                                                                1);
  return {StopSender(ch), StopReceiver(ch)};
}

jvq_common::LogThrottle& kcp_send_error_throttle() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

jvq_common::LogThrottle& kcp_recv_error_throttle() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

asio::awaitable<void> kcp_stream_loop(SharedUdpSocket socket, DatagramSender input,
                                      DatagramReceiver output, StopReceiver stop) {
  using namespace asio::experimental::awaitable_operators;
  // Sending and receiving run side by side; the stop signal cancels both.
  co_await (stop.wait() || send_pump(socket, output) || recv_pump(socket, std::move(input)));
  JVQ_DEBUG(kLoopTarget, "KCP io loop received stop signal");
  // What is queued already (a closing conversation's close packet) still goes out.
  boost::system::error_code ec;
  while (auto d = output.try_receive()) socket->send(asio::buffer(*d), 0, ec);
}

namespace {

// What the connection owns besides its conversation.
struct Owned {
  std::unique_ptr<KcpEndpoint> endpoint;
  StopSender stop;
  ~Owned() {
    stop.stop();  // the loop first, so it sends nothing for a released endpoint
    endpoint.reset();
  }
};

asio::ip::tcp::endpoint local_address(const SharedUdpSocket& socket) {
  boost::system::error_code ec;
  auto ep = socket->local_endpoint(ec);
  if (ec) return asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0);
  return asio::ip::tcp::endpoint(ep.address(), ep.port());
}

// Endpoint, channels and loop for one socket.
struct Setup {
  std::shared_ptr<Owned> owned;
};

[[nodiscard]] Result<Setup> start_endpoint(const SharedUdpSocket& socket, bool accept,
                                           const jvq_common::KcpPolicy& policy) {
  // The loop and the endpoint's tasks share one strand, so the socket sees one operation
  // of each kind at a time even when the socket itself was not made on a strand.
  asio::any_io_executor ex = asio::make_strand(socket->get_executor());
  KcpEndpoint::Options o;
  o.input_capacity = kInputCapacity;
  o.output_capacity = kOutputCapacity;
  o.accept = accept;
  auto owned = std::make_shared<Owned>();
  owned->endpoint = std::make_unique<KcpEndpoint>(ex, o);
  owned->endpoint->set_settings_provider(settings_provider_for(policy.congestion_control));
  owned->endpoint->start();
  auto out = owned->endpoint->take_output_receiver();
  if (!out) return fail("Failed to get output receiver");
  DatagramSender in = owned->endpoint->input_sender();
  auto [stop_tx, stop_rx] = make_stop_signal(ex);
  owned->stop = std::move(stop_tx);
  asio::co_spawn(ex, kcp_stream_loop(socket, std::move(in), std::move(*out), std::move(stop_rx)),
                 asio::detached);
  return Setup{std::move(owned)};
}

[[nodiscard]] Result<ConnStream> make_conn(const std::shared_ptr<Owned>& owned, std::uint32_t conv,
                                           const SharedUdpSocket& socket) {
  auto stream = owned->endpoint->open_stream(conv, owned);
  if (!stream) return fail("Failed to create KcpStream");
  return ConnStream(
      std::make_unique<jvq_common::TcpTransport>(std::move(*stream), local_address(socket)));
}

}  // namespace

asio::awaitable<Result<KcpConnection>> kcp_connect(std::string_view label, SharedUdpSocket socket,
                                                   std::uint64_t timeout_ms,
                                                   jvq_common::KcpPolicy policy, PunchFn punch) {
  if (punch) {
    auto punched = co_await punch(socket);
    if (!punched) {
      JVQ_DEBUG(kClientTarget, "{}", punched.error().message);
      co_return std::unexpected(punched.error());
    }
  }
  auto timeout = std::chrono::milliseconds(std::min<std::uint64_t>(
      timeout_ms, static_cast<std::uint64_t>(std::chrono::milliseconds::max().count())));
  auto setup = start_endpoint(socket, false, policy);
  if (!setup) {
    JVQ_DEBUG(kClientTarget, "Failed to connect KCP stream: {}", setup.error().message);
    co_return std::unexpected(setup.error());
  }
  std::shared_ptr<Owned> owned = std::move(setup->owned);
  auto conv = co_await owned->endpoint->connect(timeout);
  if (!conv) {
    JVQ_DEBUG(kClientTarget, "Failed to connect KCP stream: {}", conv.error().message);
    co_return std::unexpected(conv.error());
  }
  auto conn = make_conn(owned, *conv, socket);
  if (!conn) {
    JVQ_DEBUG(kClientTarget, "Failed to connect KCP stream: {}", conn.error().message);
    co_return std::unexpected(conn.error());
  }
  co_return KcpConnection(std::move(*conn), label);
}

asio::awaitable<Result<ConnStream>> kcp_accept(SharedUdpSocket socket, std::uint64_t timeout_ms,
                                               jvq_common::KcpPolicy policy) {
  using namespace asio::experimental::awaitable_operators;
  auto setup = start_endpoint(socket, true, policy);
  if (!setup) co_return std::unexpected(setup.error());
  std::shared_ptr<Owned> owned = std::move(setup->owned);
  asio::steady_timer timer(co_await asio::this_coro::executor,
                           std::chrono::milliseconds(timeout_ms));
  auto r =
      co_await (owned->endpoint->accept() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() == 1) co_return fail(jvq_common::ErrorKind::TimedOut, "KCP accept timed out");
  auto& conv = std::get<0>(r);
  if (!conv) co_return std::unexpected(conv.error());
  co_return make_conn(owned, *conv, socket);
}

asio::awaitable<Result<ConnStream>> kcp_accept(SharedUdpSocket socket, std::uint64_t timeout_ms) {
  return kcp_accept(std::move(socket), timeout_ms, jvq_common::KcpPolicy{});
}

}  // namespace kcp_stream
