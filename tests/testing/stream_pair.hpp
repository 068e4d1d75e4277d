#pragma once
// A framed client ConnStream connected over loopback to a socket accepted here.
#include <optional>
#include <string>

#include "jvq_common/transport/stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "testing/asio_run.hpp"

namespace quillon_testing {

struct LoopbackPair {
  jvq_common::ConnStream client;
  jvq_common::tcp::socket server;
};

// Listens on `acceptor` (an ephemeral loopback port), connects and accepts.
[[nodiscard]] inline jvq_common::Result<LoopbackPair> connect_loopback_pair(
    boost::asio::io_context& io, jvq_common::tcp::acceptor& acceptor) {
  using jvq_common::tcp;
  acceptor.open(tcp::v4());
  acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  acceptor.listen();
  auto port = acceptor.local_endpoint().port();
  auto c =
      run_async(io, jvq_common::connect_framed_tcp("127.0.0.1:" + std::to_string(port), {}, 5000));
  if (!c) return std::unexpected(c.error());
  return LoopbackPair{std::move(*c), acceptor.accept()};
}

// The accepted side as a framed stream of its own.
inline jvq_common::ConnStream framed(jvq_common::tcp::socket s) {
  auto le = s.local_endpoint();
  return jvq_common::ConnStream(std::make_unique<jvq_common::TcpTransport>(
      jvq_common::make_tcp_byte_stream(std::move(s)), le));
}

}  // namespace quillon_testing
