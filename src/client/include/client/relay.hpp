#pragma once
// Reaching a device through a relay server: the rendezvous server is asked to pair us
// with the device on the relay under a fresh session UUID (up to three attempts, each
// on a new connection), then we connect to the relay and announce the same UUID there.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>

#include "client/rendezvous.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/stream.hpp"

namespace client {

inline constexpr std::int32_t kRelayPort = 21117;

struct RelayLimits {
  int attempts = 3;
  std::uint64_t connect_ms = 18000;        // to the rendezvous server
  std::uint64_t answer_ms = 18000;         // for its answer
  std::uint64_t relay_connect_ms = 18000;  // to the relay server
  SecureLimits secure;
};

struct RelayRequest {
  std::string peer_id;
  std::string relay_server;  // host with or without a port
  std::string rendezvous_server;
  std::string server_key;  // empty: the build's key
  std::string token;
  std::string switch_code;
  bool secure = false;                              // passed on to the rendezvous server
  jvq_common::msg::RendezvousConnType conn_type{};  // passed on to the relay server
};

// The relay connection, on which the request has been sent. A rendezvous connection
// that is to carry a token or a switch code is secured first (with the build's key when
// none is given); the request then goes out encrypted or not at all.
boost::asio::awaitable<jvq_common::Result<jvq_common::ConnStream>> request_relay(
    RelayRequest request, RelayLimits limits = {});

// Connects to the relay server (port 21117 by default; an IPv4 literal becomes a
// wildcard DNS name unless `ipv4` says this host reaches the servers over IPv4) and
// sends the request for `uuid` without waiting for an answer.
boost::asio::awaitable<jvq_common::Result<jvq_common::ConnStream>> connect_relay(
    std::string uuid, std::string relay_server, std::string peer_id, std::string server_key,
    bool ipv4, jvq_common::msg::RendezvousConnType conn_type, RelayLimits limits = {});

}  // namespace client
