#pragma once
// From a successful hole-punch answer to a secured connection: every direct way that is
// ready (TCP, UDP and IPv6 with KCP, WebRTC) starts at once, the first that works wins,
// a relay takes over when none does, and the peer key exchange secures the result, with
// one more relay attempt when that exchange fails on WebRTC or a direct TCP connection.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/login_config.hpp"
#include "client/peer_key_exchange.hpp"
#include "client/relay.hpp"
#include "client/stop_signal.hpp"
#include "client/udp_punch.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/policy.hpp"
#include "jvq_common/transport/stream.hpp"

namespace client {

// One way of reaching the peer that worked.
struct AttemptOutcome {
  jvq_common::ConnStream stream;
  std::string kind;  // "TCP", "UDP", "IPv6", "WebRTC", "Relay" or "WebSocket"
  bool direct = false;
};

// The secured connection.
struct PeerConnection {
  jvq_common::ConnStream stream;
  std::string kind;
  bool direct = false;
  std::optional<SigningKey> peer_pk;
};

// The WebRTC side as the connection set-up sees it: the attempt (wait until the data
// channels are open, then classify the path) and the path check after the key exchange.
struct WebRtcAttempt {
  std::function<boost::asio::awaitable<jvq_common::Result<AttemptOutcome>>(std::uint64_t wait_ms)>
      start;
  std::function<boost::asio::awaitable<bool>(jvq_common::ConnStream&)> path_is_direct;
};

struct ConnectToPeerArgs {
  std::optional<StopHandle> bridge_stop;
  std::vector<std::uint8_t> peer_pk;  // vouched key from the answer (may be empty)
  std::optional<WebRtcAttempt> webrtc;
  boost::asio::ip::tcp::endpoint my_addr;
  boost::asio::ip::tcp::endpoint peer_addr;
  std::string peer_id;
  std::string key;
  std::string token;
  std::string relay_server;
  std::string rendezvous_server;
  LoginState login;
  std::string punch_label;
  std::uint64_t punch_ms = 0;
  std::shared_ptr<UdpSocket> udp;   // connected to the peer, or none
  std::shared_ptr<UdpSocket> ipv6;  // connected to the peer, or none
  std::int32_t my_nat = 0;
  bool is_local = false;
  bool tcp_punch = false;
  std::int32_t peer_nat = 0;
  jvq_common::msg::RendezvousConnType conn_type{};
};

struct ConnectToPeerLimits {
  RelayLimits relay;
  PeerKeyExchangeLimits key_exchange;
  PunchLimits punch;
};

boost::asio::awaitable<jvq_common::Result<PeerConnection>> connect_to_peer(
    ConnectToPeerArgs args, ConnectToPeerLimits limits = {});

// A TCP connection to `peer` from `local` (unspecified: any), in a framed stream.
boost::asio::awaitable<jvq_common::Result<jvq_common::ConnStream>> connect_tcp_local(
    boost::asio::ip::tcp::endpoint peer, std::optional<boost::asio::ip::tcp::endpoint> local,
    std::uint64_t timeout_ms);

// The process-wide set of peers last reached over a direct LAN TCP connection.
void set_local_tcp_peer(const std::string& peer_id, bool is_local_tcp);
bool is_local_tcp_peer(const std::string& peer_id);

// The KCP attempt over a UDP socket connected to the peer.
boost::asio::awaitable<jvq_common::Result<AttemptOutcome>> kcp_attempt(
    std::shared_ptr<UdpSocket> socket, std::string kind, std::uint64_t timeout_ms,
    jvq_common::KcpPolicy policy, PunchLimits punch = {});

// The 32-byte SHA-256 of the switch UUID's text (as bytes); empty without one.
std::string switch_code_digest(const LoginConfig& config);

}  // namespace client
