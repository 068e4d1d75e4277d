#pragma once
// The datagram connection an association runs over: one SCTP packet per datagram.
// DTLS, the in-memory pipe or a test harness implement it.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

#include "jvq_common/base/error.hpp"

namespace chansctp {

class DatagramConn {
 public:
  virtual ~DatagramConn() = default;
  // Reads one datagram into `buf` and returns its length (a longer datagram is cut to
  // the buffer). Must complete with an error once the connection is closed, and must
  // honour Asio's terminal cancellation.
  virtual boost::asio::awaitable<jvq_common::Result<std::size_t>> recv(
      std::span<std::uint8_t> buf) = 0;
  // Writes one datagram.
  virtual boost::asio::awaitable<jvq_common::Result<void>> send(
      std::span<const std::uint8_t> datagram) = 0;
  virtual boost::asio::awaitable<void> close() = 0;
};

}  // namespace chansctp
