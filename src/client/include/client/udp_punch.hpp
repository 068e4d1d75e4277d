#pragma once
// Opening the path through the NATs between us and a peer before KCP runs over a UDP
// socket: 12-byte probes ("CVP?" and an 8-byte little-endian token) at a growing
// interval, answered by acknowledgements ("CVP!" and the probe's token). The punch
// ends when the peer acknowledges our probe or sends anything else; we answer the
// peer's probes meanwhile.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace client {

using UdpSocket = boost::asio::ip::udp::socket;

inline constexpr std::size_t kPunchProbeLen = 12;
inline constexpr std::array<std::uint8_t, 4> kPunchProbeMagic = {'C', 'V', 'P', '?'};
inline constexpr std::array<std::uint8_t, 4> kPunchAckMagic = {'C', 'V', 'P', '!'};

struct PunchLimits {
  std::chrono::milliseconds total{3000};
  std::chrono::milliseconds first_interval{20};
  std::chrono::milliseconds max_interval{200};
  std::chrono::milliseconds error_pause{10};
};

// "CVP?" or "CVP!" followed by `token` little-endian.
std::array<std::uint8_t, kPunchProbeLen> punch_datagram(const std::array<std::uint8_t, 4>& magic,
                                                        std::uint64_t token);

// A fresh token: two 15-bit clock values, the first in the high 32 bits.
std::uint64_t new_punch_token();

// Punches over `socket`, which is connected to the peer. Success without data: our
// probe was acknowledged (and `wait_for_data` is false); with data: the datagram
// (at most 1500 bytes) that proved the path. The only error is the time-out.
boost::asio::awaitable<jvq_common::Result<std::optional<std::vector<std::uint8_t>>>> udp_punch(
    std::shared_ptr<UdpSocket> socket, bool wait_for_data, PunchLimits limits = {});

// The punch a KCP connect runs before its conversation (acknowledgement ends it; peer
// data that ends it is left to the conversation, which resends).
using PunchBeforeKcp =
    std::function<boost::asio::awaitable<jvq_common::Result<void>>(std::shared_ptr<UdpSocket>)>;
PunchBeforeKcp punch_before_kcp(PunchLimits limits = {});

}  // namespace client
