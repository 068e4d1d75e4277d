#pragma once
// The rendezvous phase of reaching a peer by its ID: a connection to the rendezvous
// server, up to three punch requests, and what the answer asks for (the direct race, a
// refusal, or a relay the peer itself requested). ICE candidates that arrive first are
// kept for the WebRTC attempt.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/connect_peer.hpp"
#include "client/login_config.hpp"
#include "client/rendezvous.hpp"
#include "client/stop_signal.hpp"
#include "client/udp_nat.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/stream.hpp"

namespace client {

// The prepared WebRTC offerer as the rendezvous phase uses it.
class WebRtcOfferer {
 public:
  virtual ~WebRtcOfferer() = default;
  // The identifier of this WebRTC session in IceCandidate messages.
  virtual std::string session_key() const = 0;
  // The offer as endpoint text, sent in the punch request.
  virtual std::string offer() const = 0;
  virtual boost::asio::awaitable<jvq_common::Result<void>> set_remote_answer(
      std::string endpoint_text) = 0;
  virtual boost::asio::awaitable<jvq_common::Result<void>> add_ice_candidate(
      std::string candidate_json) = 0;
  // Starts the ICE bridge over `rendezvous` (which it then owns) for `peer_id`.
  virtual StopHandle start_ice_bridge(jvq_common::ConnStream rendezvous, std::string peer_id) = 0;
  // The WebRTC attempt of the race (wait for the data channels, classify the path).
  virtual WebRtcAttempt attempt() = 0;
};

struct ConnectionResult {
  jvq_common::ConnStream stream;
  bool direct = false;
  std::optional<SigningKey> peer_pk;
  std::string kind;
  std::int32_t feedback = 0;
  std::string rendezvous_server;
  bool update_direct_failures = false;
};

struct ClientConnectArgs {
  std::string peer_id;
  std::string key;
  std::string token;
  jvq_common::msg::RendezvousConnType conn_type{};
  LoginState login;
  std::shared_ptr<UdpSocket> udp;
  std::shared_ptr<UdpPortCell> udp_port;
  std::optional<StopHandle> udp_stop;
  std::optional<std::pair<std::shared_ptr<UdpSocket>, std::vector<std::uint8_t>>> ipv6;
  std::shared_ptr<WebRtcOfferer> webrtc;
  std::string rendezvous_server;
  std::vector<std::string> other_servers;
  bool contained = false;
};

// The command line's form of the server test: the user's service is asked to run it
// (IPC within 1000 ms); when that fails, the test runs here. Never waits: both run as
// tasks of the caller's runtime (Runtime::current_or_process).
void spawn_rendezvous_server_test_via_service();

struct ClientConnectLimits {
  std::uint64_t connect_ms = 18000;
  std::uint64_t attempt_ms = 3000;  // times the attempt number
  std::uint64_t port_wait_ms = 400;
  std::uint64_t nat_query_ms = 100;
  std::uint64_t relay_path_kcp_ms = 18000;
  std::uint64_t relay_path_webrtc_ms = 18000;
  SecureLimits secure;
  ConnectToPeerLimits peer;
  // Starts the background test of the configured servers.
  std::function<void()> spawn_server_test = spawn_rendezvous_server_test_via_service;
};

boost::asio::awaitable<jvq_common::Result<ConnectionResult>> client_connect(
    ClientConnectArgs args, ClientConnectLimits limits = {});

}  // namespace client
