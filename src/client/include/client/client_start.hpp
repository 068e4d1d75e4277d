#pragma once
// The entry of the session client: given a peer (a device ID or an address), one
// established connection. Addresses are dialled directly; a device ID goes through the
// rendezvous phase, once, or twice at the same time (with and without the UDP, IPv6
// and WebRTC ways) when TCP punching runs beside them.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

#include "client/checks.hpp"
#include "client/client_connect.hpp"
#include "client/login_config.hpp"
#include "rendezvous_api/public_ipv6.hpp"
#include "jvq_common/base/error.hpp"

namespace client {

// The built-in public rendezvous host (the server text "public").
std::string_view public_rendezvous_host();

struct ClientStartOptions {
  // Makes the WebRTC offerer (relay-only when asked); an error leaves WebRTC out. None:
  // the transport's stream (webrtc_stream_offerer).
  std::function<boost::asio::awaitable<jvq_common::Result<std::shared_ptr<WebRtcOfferer>>>(
      bool relay_only)>
      make_offerer;
  std::uint64_t direct_dial_ms = 18000;
  std::uint64_t servers_wait_ms = 1000;
  SwitchSidesLimits switch_sides;
  // Where the public-IPv6 probe looks (the built-in STUN servers by default).
  rendezvous_api::Ipv6ProbeSettings ipv6_probe;
  ClientConnectLimits connect;
};

// `conn_type` is the rendezvous connection type (5 for a terminal). `options` has no
// default: g++ 12 destroys a defaulted (braced) argument of a co_await expression twice,
// so a caller passes a named value.
boost::asio::awaitable<jvq_common::Result<ConnectionResult>> client_start(
    std::string peer, std::string key, std::string token,
    jvq_common::msg::RendezvousConnType conn_type, LoginState login, ClientStartOptions options);

}  // namespace client
