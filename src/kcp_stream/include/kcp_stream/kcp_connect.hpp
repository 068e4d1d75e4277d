#pragma once
// A KCP connection over a UDP socket that is already connected to the peer: the I/O
// loop that moves datagrams between the socket and an endpoint, and the set-up that
// turns the socket into a framed connection stream.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/transport/policy.hpp"
#include "jvq_common/transport/stream.hpp"
#include "kcp_stream/endpoint.hpp"

namespace kcp_stream {

using SharedUdpSocket = std::shared_ptr<asio::ip::udp::socket>;

// A one-shot stop signal: it fires when stop() is called or the sender is dropped.
class StopSender {
 public:
  StopSender() = default;
  explicit StopSender(
      std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> ch)
      : ch_(std::move(ch)) {}
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&& o) noexcept;
  ~StopSender() { stop(); }
  void stop() noexcept;

 private:
  std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> ch_;
};

class StopReceiver {
 public:
  explicit StopReceiver(
      std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> ch)
      : ch_(std::move(ch)) {}
  asio::awaitable<void> wait();

 private:
  std::shared_ptr<asio::experimental::concurrent_channel<void(boost::system::error_code)>> ch_;
};

std::pair<StopSender, StopReceiver> make_stop_signal(const asio::any_io_executor& ex);

// The process-wide throttles of the I/O loop's error lines (5 s windows).
jvq_common::LogThrottle& kcp_send_error_throttle();
jvq_common::LogThrottle& kcp_recv_error_throttle();

// Datagrams shorter than this are not the endpoint's (late 12-byte punch probes).
inline constexpr std::size_t kMinEndpointDatagram = kEndpointHeaderLen;

// Runs until `stop` fires: socket datagrams go to `input`, `output` datagrams go to the
// socket. Send and receive errors count as packet loss.
asio::awaitable<void> kcp_stream_loop(SharedUdpSocket socket, DatagramSender input,
                                      DatagramReceiver output, StopReceiver stop);

// Punches the path open before the conversation starts (the session client's UDP
// punch, run without waiting for peer data).
using PunchFn = std::function<asio::awaitable<Result<void>>(SharedUdpSocket)>;

using KcpConnection = std::pair<jvq_common::ConnStream, std::string_view>;

// Punches, starts the I/O loop and opens a KCP conversation with the peer, congestion
// controlled as `policy` says; the result is a framed stream without a key, returned
// with `label`. Dropping the stream stops the loop and releases the endpoint.
asio::awaitable<Result<KcpConnection>> kcp_connect(std::string_view label, SharedUdpSocket socket,
                                                   std::uint64_t timeout_ms,
                                                   jvq_common::KcpPolicy policy, PunchFn punch);

// The accepting side of the same conversation set-up: waits up to `timeout_ms` for the
// peer's connect on `socket` (connected to the peer) and returns the framed stream.
asio::awaitable<Result<jvq_common::ConnStream>> kcp_accept(SharedUdpSocket socket,
                                                           std::uint64_t timeout_ms,
                                                           jvq_common::KcpPolicy policy);
// The same with the default policy (no congestion control).
asio::awaitable<Result<jvq_common::ConnStream>> kcp_accept(SharedUdpSocket socket,
                                                           std::uint64_t timeout_ms);

}  // namespace kcp_stream
