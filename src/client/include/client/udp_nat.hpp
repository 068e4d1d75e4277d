#pragma once
// Which public port our UDP socket is seen from: TestNatRequest to the rendezvous
// server's UDP endpoint, resent at a growing interval until its TestNatResponse comes
// or the test is stopped. Only an answer from the server's own address counts, so no
// other sender can choose the port we announce for hole punching.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "client/stop_signal.hpp"
#include "client/udp_punch.hpp"
#include "jvq_common/base/error.hpp"

namespace client {

// The observed port, 0 while unknown; written once by the test.
struct UdpPortCell {
  std::mutex mu;
  std::uint16_t port = 0;
  std::uint16_t get() {
    std::lock_guard lk(mu);
    return port;
  }
};

struct UdpNatTestLimits {
  std::chrono::milliseconds first_interval{20};
  std::chrono::milliseconds max_interval{200};
  std::chrono::milliseconds error_pause{10};
};

// Runs until an answer or the stop; an error only when the request cannot be encoded.
boost::asio::awaitable<jvq_common::Result<void>> udp_nat_test(
    std::shared_ptr<UdpSocket> socket, boost::asio::ip::udp::endpoint server,
    std::shared_ptr<UdpPortCell> cell, std::shared_ptr<StopHandle::Receiver> stop,
    UdpNatTestLimits limits = {});

}  // namespace client
