#include "client/client_start.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "client/address.hpp"
#include "client/connect_rules.hpp"
#include "client/prepare.hpp"
#include "client/race.hpp"
#include "client/udp_nat.hpp"
#include "client/webrtc_offerer.hpp"
#include "rendezvous_api/address.hpp"
#include "rendezvous_api/public_ipv6.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "log_target.hpp"

namespace client {

namespace {

namespace asio = boost::asio;
using jvq_common::ConnStream;
using jvq_common::Error;
using jvq_common::Result;

constexpr std::int32_t kPeerPort = 21118;
constexpr std::int32_t kRendezvousPort = 21116;
constexpr std::uint64_t kOffererSetupMs = 18000;

namespace local_keys = jvq_common::config::local_keys;

ConnectionResult direct_dial_result(ConnStream s) {
  return ConnectionResult{std::move(s), true, std::nullopt, "TCP", 0, "", false};
}

// The side-switch case of an incoming-only device: the user's host agent must know the
// UUID for this peer, and neither may have changed meanwhile.
asio::awaitable<bool> side_switch_confirmed(const LoginState& login,
                                            const SwitchSidesLimits& limits) {
  std::string id;
  std::optional<std::string> uuid_text;
  {
    std::shared_lock lk(login->mu);
    id = login->value.id;
    uuid_text = login->value.switch_uuid;
  }
  if (!uuid_text) co_return false;
  auto uuid = jvq_common::Uuid::parse(*uuid_text);
  if (!uuid) co_return false;
  if (!co_await confirm_switch_sides_uuid(id, uuid->bytes, false, limits)) co_return false;
  std::shared_lock lk(login->mu);
  co_return login->value.id == id && login->value.switch_uuid == uuid_text;
}

}  // namespace

std::string_view public_rendezvous_host() { return QUILLON_PUBLIC_RENDEZVOUS_HOST; }

asio::awaitable<Result<ConnectionResult>> client_start(
    std::string peer, std::string key, std::string token,
    jvq_common::msg::RendezvousConnType conn_type, LoginState login, ClientStartOptions options) {
  if (is_incoming_only()) {
    if (conn_type != jvq_common::msg::RendezvousConnType::DEFAULT_CONN ||
        !co_await side_switch_confirmed(login, options.switch_sides))
      co_return std::unexpected(Error("Incoming only mode"));
  }

  if (is_ip_address_text(peer)) {
    auto s = co_await jvq_common::connect_via_proxy_transport(
        rendezvous_api::with_default_port(peer, kPeerPort), std::nullopt, options.direct_dial_ms,
        jvq_common::transport_policy());
    if (!s) co_return std::unexpected(std::move(s.error()));
    co_return direct_dial_result(std::move(*s));
  }
  if (is_domain_address(peer)) {
    auto s = co_await jvq_common::proxy_connect(peer, std::nullopt, options.direct_dial_ms,
                                                jvq_common::transport_policy());
    if (!s) co_return std::unexpected(std::move(s.error()));
    co_return direct_dial_result(std::move(*s));
  }

  std::optional<OtherServer> other;
  bool ws_mode = false, relay_needed = false;
  {
    std::shared_lock lk(login->mu);
    other = login->value.other_server;
    ws_mode = login->value.websocket_mode;
    relay_needed = login->value.relay_required;
  }
  RendezvousServers servers;
  if (other) {
    peer = other->id;
    key = other->key;
    token.clear();
  }
  if (!other || other->server.empty()) {
    servers = co_await query_rendezvous_servers(options.servers_wait_ms);
  } else if (other->server == "public") {
    servers.current = rendezvous_api::with_default_port(public_rendezvous_host(), kRendezvousPort);
    servers.contained = true;
  } else {
    servers.current = rendezvous_api::with_default_port(other->server, kRendezvousPort);
    servers.contained = true;
  }

  auto ex = co_await asio::this_coro::executor;
  const bool ipv6_on = jvq_common::config::get(local_keys::kEnableIpv6Punch) && !ws_mode;
  if (ipv6_on)
    asio::co_spawn(
        ex,
        [](rendezvous_api::Ipv6ProbeSettings settings) -> asio::awaitable<void> {
          (void)co_await rendezvous_api::probe_local_ipv6(std::move(settings));
        }(options.ipv6_probe),
        asio::detached);

  ClientConnectArgs full;
  if (jvq_common::config::get(local_keys::kEnableUdpPunch) && !ws_mode) {
    if (auto bound = co_await bind_udp_for_server(servers.current)) {
      full.udp = bound->socket;
      full.udp_port = std::make_shared<UdpPortCell>();
      // The NAT test ends with its answer, or when the full request fires or drops the stop.
      const auto strand = full.udp->get_executor();
      auto [stop, receiver] = make_stop_signal(strand);
      full.udp_stop.emplace(std::move(stop));
      // Posted: the test's first packets go out once the requests have begun connecting,
      // not ahead of them.
      asio::post(strand, [strand, socket = bound->socket, server = bound->server,
                          cell = full.udp_port, receiver] {
        asio::co_spawn(strand, udp_nat_test(socket, server, cell, receiver), asio::detached);
      });
    }
  }
  if (ipv6_on) full.ipv6 = co_await bind_public_ipv6_socket();
  if (jvq_common::config::get(local_keys::kEnableWebrtc) &&
      jvq_common::config::get(jvq_common::config::keys::kVqkNativeWebrtc) &&
      !jvq_common::is_proxy_set() && (!relay_needed || jvq_common::has_turn_server())) {
    Result<std::shared_ptr<WebRtcOfferer>> offerer =
        std::unexpected(Error("WebRTC offerer unavailable"));
    if (options.make_offerer) {
      offerer = co_await options.make_offerer(relay_needed);
    } else {
      offerer = co_await webrtc_stream_offerer(jvq_common::webrtc_policy(), relay_needed,
                                               kOffererSetupMs);
    }
    if (offerer) {
      full.webrtc = std::move(*offerer);
    } else {
      JVQ_WARN(kTarget, "webrtc offerer setup failed: {}", offerer.error().message);
    }
  }

  ClientConnectArgs plain;
  plain.peer_id = peer;
  plain.key = key;
  plain.token = token;
  plain.conn_type = conn_type;
  plain.login = login;
  plain.rendezvous_server = servers.current;
  plain.other_servers = servers.others;
  plain.contained = servers.contained;
  full.peer_id = plain.peer_id;
  full.key = plain.key;
  full.token = plain.token;
  full.conn_type = conn_type;
  full.login = login;
  full.rendezvous_server = plain.rendezvous_server;
  full.other_servers = plain.other_servers;
  full.contained = plain.contained;

  // A failed connection may come from servers the host agent has changed since it was
  // asked: the next connection asks again.
  auto forget_if_failed = [asked_agent = !other || other->server.empty()](
                              Result<ConnectionResult> r) {
    if (!r && asked_agent) forget_host_agent_answers();
    return r;
  };
  if (ws_mode || (!full.udp && !full.webrtc) || !use_tcp_punch()) {
    auto r = co_await client_connect(std::move(full), options.connect);
    co_return forget_if_failed(std::move(r));
  }

  const bool with_webrtc = full.webrtc != nullptr;
  std::vector<asio::awaitable<Result<ConnectionResult>>> fallback;
  fallback.push_back(client_connect(std::move(plain), options.connect));
  if (with_webrtc) {
    auto r = co_await race_webrtc_with_fallback<ConnectionResult>(
        client_connect(std::move(full), options.connect), std::move(fallback),
        relay_fallback_delay_ms());
    co_return forget_if_failed(std::move(r));
  }
  std::vector<asio::awaitable<Result<ConnectionResult>>> both;
  both.push_back(client_connect(std::move(full), options.connect));
  both.push_back(std::move(fallback.front()));
  auto r = co_await first_success<ConnectionResult>(std::move(both));
  co_return forget_if_failed(std::move(r));
}

}  // namespace client
