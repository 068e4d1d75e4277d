#include "client/client_connect.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <deque>

#include "client/address.hpp"
#include "client/prepare.hpp"
#include "client/race.hpp"
#include "client/relay.hpp"
#include "elapsed.hpp"
#include "ipc/connection.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "log_target.hpp"
#include "rendezvous_api/address.hpp"
#include "rendezvous_api/rendezvous_stream.hpp"
#include "rendezvous_api/server_latency.hpp"
#include "rendezvous_api/tcp_proxy.hpp"

namespace client {

namespace {

namespace asio = boost::asio;
namespace msg = jvq_common::msg;
using asio::ip::tcp;
using asio::ip::udp;
using jvq_common::ConnStream;
using jvq_common::Error;
using jvq_common::Result;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPendingIceCapacity = 64;
constexpr std::uint16_t kRendezvousPort = 21116;

jvq_common::LogThrottle& ice_evicted_throttle() {
  static jvq_common::LogThrottle t(std::chrono::seconds(60));
  return t;
}
jvq_common::LogThrottle& ice_dropped_throttle() {
  static jvq_common::LogThrottle t(std::chrono::seconds(60));
  return t;
}

std::string servers_text(const std::vector<std::string>& servers) {
  std::string out = "[";
  for (std::size_t i = 0; i < servers.size(); ++i) out += (i ? ", \"" : "\"") + servers[i] + "\"";
  return out + "]";
}

asio::ip::address address_of(const jvq_common::SocketAddr& a) {
  if (!a.is_v6) return asio::ip::address_v4({a.octets[0], a.octets[1], a.octets[2], a.octets[3]});
  return asio::ip::address_v6(a.octets);
}

std::vector<std::uint8_t> bytes_of(const jvq_common::pb::SharedBytes& b) {
  return {b.begin(), b.end()};
}

tcp::endpoint local_of(ConnStream& s) {
  return s.connection_info().local_addr.value_or(tcp::endpoint{});
}

std::int32_t nat_of(const msg::PunchHoleResponse& r) {
  if (const auto* n = r.nat_type()) {
    const auto v = static_cast<std::int32_t>(*n);
    return v == 1 || v == 2 ? v : 0;
  }
  return 0;
}

// Connects a UDP socket to a peer address; a failure only costs that path.
void connect_udp(UdpSocket& s, const jvq_common::SocketAddr& to) {
  boost::system::error_code ec;
  s.connect(udp::endpoint(address_of(to), to.port), ec);
  if (ec) JVQ_DEBUG(kTarget, "{}, client::client_connect:{}:{}", ec.message(), __FILE__, __LINE__);
}

struct PendingIce {
  std::deque<std::string> list;
  void add(const std::shared_ptr<WebRtcOfferer>& offerer, const msg::IceCandidate& c) {
    const std::string key = offerer ? offerer->session_key() : std::string();
    if (!key.empty() && key == c.session_key && !c.candidate.empty()) {
      if (list.size() >= kPendingIceCapacity) {
        list.pop_front();
        if (auto n = ice_evicted_throttle().check())
          JVQ_WARN(kTarget, "WebRTC ICE pending buffer full ({}), evicted {} oldest",
                   kPendingIceCapacity, *n);
      }
      list.push_back(c.candidate);
      return;
    }
    if (auto n = ice_dropped_throttle().check())
      JVQ_DEBUG(kTarget, "dropped {} ICE candidate(s) for unexpected WebRTC session key, last: {}",
                *n, c.session_key);
  }
  asio::awaitable<void> flush_into(WebRtcOfferer& offerer) {
    while (!list.empty()) {
      std::string c = std::move(list.front());
      list.pop_front();
      auto r = co_await offerer.add_ice_candidate(std::move(c));
      if (!r)
        JVQ_WARN(kTarget, "failed to add buffered WebRTC ICE candidate: {}", r.error().message);
    }
  }
};

asio::awaitable<Result<AttemptOutcome>> relay_attempt(std::string uuid, std::string relay_server,
                                                      std::string peer_id, std::string key,
                                                      bool ipv4, msg::RendezvousConnType type,
                                                      RelayLimits limits) {
  auto s = co_await connect_relay(std::move(uuid), std::move(relay_server), std::move(peer_id),
                                  std::move(key), ipv4, type, limits);
  if (!s) co_return std::unexpected(std::move(s.error()));
  const bool ws = jvq_common::is_websocket_allowed();
  co_return AttemptOutcome{std::move(*s), ws ? "WebSocket" : "Relay", false};
}

struct Call {
  Call(ClientConnectArgs args, ClientConnectLimits l) : a(std::move(args)), limits(std::move(l)) {}
  ClientConnectArgs a;
  ClientConnectLimits limits;
  Clock::time_point start = Clock::now();
  std::string switch_code;
  bool secure = false;
  PendingIce ice;

  RelayRequest relay_request(const std::string& relay_server, bool secure_flag) const {
    RelayRequest r;
    r.peer_id = a.peer_id;
    r.relay_server = relay_server;
    r.rendezvous_server = a.rendezvous_server;
    r.server_key = a.key;
    r.token = a.token;
    r.switch_code = switch_code;
    r.secure = secure_flag;
    r.conn_type = a.conn_type;
    return r;
  }

  asio::awaitable<Result<ConnectionResult>> relay_path(ConnStream rendezvous,
                                                       const msg::RelayResponse& rr,
                                                       const tcp::endpoint& my_addr) {
    JVQ_INFO(kTarget, "relay requested from peer, time used: {}, relay_server: {}",
             detail::format_elapsed(Clock::now() - start), rr.relay_server);
    const auto path_start = Clock::now();
    std::vector<asio::awaitable<Result<AttemptOutcome>>> list;
    if (a.ipv6 && !rr.socket_addr_v6.empty()) {
      const auto to = jvq_common::decode_peer_addr(bytes_of(rr.socket_addr_v6));
      if (to.port != 0) {
        boost::system::error_code ec;
        a.ipv6->first->connect(udp::endpoint(address_of(to), to.port), ec);
        if (!ec)
          list.push_back(kcp_attempt(a.ipv6->first, "IPv6", limits.relay_path_kcp_ms,
                                     jvq_common::kcp_policy(), limits.peer.punch));
      }
    }
    std::vector<std::uint8_t> pk;
    if (const auto* p = rr.pk()) pk = bytes_of(*p);
    std::optional<StopHandle> bridge;
    std::optional<WebRtcAttempt> webrtc;
    if (a.webrtc && !rr.webrtc_sdp_answer.empty()) {
      auto set = co_await a.webrtc->set_remote_answer(rr.webrtc_sdp_answer);
      if (!set) {
        JVQ_WARN(kTarget, "failed to set WebRTC relay answer: {}", set.error().message);
      } else {
        co_await ice.flush_into(*a.webrtc);
        bridge.emplace(a.webrtc->start_ice_bridge(std::move(rendezvous), a.peer_id));
        webrtc.emplace(a.webrtc->attempt());
      }
    }
    a.webrtc.reset();
    list.push_back(relay_attempt(rr.uuid, rr.relay_server, a.peer_id, a.key,
                                 my_addr.address().is_v4(), a.conn_type, limits.peer.relay));
    Result<AttemptOutcome> chosen = std::unexpected(Error("no attempt"));
    if (!webrtc) {
      chosen = co_await first_success<AttemptOutcome>(std::move(list));
    } else if (relay_required(*a.login)) {
      list.push_back(webrtc->start(limits.relay_path_webrtc_ms));
      chosen = co_await first_success<AttemptOutcome>(std::move(list));
    } else {
      chosen = co_await race_webrtc_with_fallback<AttemptOutcome>(
          webrtc->start(limits.relay_path_webrtc_ms), std::move(list), relay_fallback_delay_ms());
    }
    if (bridge) bridge->fire();
    if (!chosen) co_return std::unexpected(std::move(chosen.error()));
    JVQ_INFO(kTarget, "{} used to establish {} connection",
             detail::format_elapsed(Clock::now() - path_start), chosen->kind);
    auto secured = co_await secure_peer_connection(a.peer_id, pk, a.key, chosen->stream,
                                                   limits.peer.key_exchange);
    if (secured)
      co_return ConnectionResult{
          std::move(chosen->stream), chosen->direct, *secured, std::move(chosen->kind), rr.feedback,
          a.rendezvous_server,       false};
    if (chosen->kind != "WebRTC") co_return std::unexpected(std::move(secured.error()));
    JVQ_WARN(kTarget, "WebRTC secure handshake failed ({}), falling back to relay",
             secured.error().message);
    chosen = std::unexpected(Error("dropped"));
    auto relay =
        co_await request_relay(relay_request(rr.relay_server, !pk.empty()), limits.peer.relay);
    if (!relay)
      co_return std::unexpected(Error("WebRTC secure failed (" + secured.error().message +
                                      "); relay fallback also failed: " + relay.error().message));
    auto again =
        co_await secure_peer_connection(a.peer_id, pk, a.key, *relay, limits.peer.key_exchange);
    if (!again) co_return std::unexpected(std::move(again.error()));
    const bool ws = jvq_common::is_websocket_allowed();
    co_return ConnectionResult{
        std::move(*relay),   false, *again, ws ? "WebSocket" : "Relay", rr.feedback,
        a.rendezvous_server, false};
  }

  asio::awaitable<Result<ConnectionResult>> run() {
    // Connection to the rendezvous server.
    auto conn = co_await rendezvous_api::connect_stream_for_proxy(a.rendezvous_server, limits.connect_ms);
    std::string tried = a.rendezvous_server;  // the server whose error `conn` holds
    const auto tcp_connect_time = Clock::now() - start;
    JVQ_DEBUG(kTarget, "TCP connection establishment time used: {}",
              detail::format_elapsed(tcp_connect_time));
    if (!conn && !a.other_servers.empty()) {
      JVQ_INFO(kTarget, "try the other servers: {}", servers_text(a.other_servers));
      for (const auto& s : a.other_servers) {
        std::string server = rendezvous_api::with_default_port(s, kRendezvousPort);
        conn = co_await rendezvous_api::connect_stream_for_proxy(server, limits.connect_ms);
        tried = server;
        if (conn) {
          a.rendezvous_server = std::move(server);
          break;
        }
      }
      if (limits.spawn_server_test) limits.spawn_server_test();
    } else if (!a.contained && limits.spawn_server_test) {
      limits.spawn_server_test();
    }
    JVQ_INFO(kTarget, "rendezvous server: {}", a.rendezvous_server);
    // The server named first, the transport's own words after it.
    if (!conn)
      co_return std::unexpected(jvq_common::connect_failed(
          conn.error().kind,
          "the rendezvous server " + tried + " is not reachable (" + conn.error().message + ")"));
    // The rendezvous connection; handed to the ICE bridge or closed before the direct phase.
    std::optional<ConnStream> rendezvous(std::move(*conn));
    ConnStream* stream = &*rendezvous;
    tcp::endpoint my_addr = local_of(*stream);

    // Preparation of the request.
    const std::int32_t my_nat_raw = co_await query_nat_type(limits.nat_query_ms);
    std::int32_t my_nat = my_nat_raw == 1 || my_nat_raw == 2 ? my_nat_raw : 0;
    if (websocket_mode(*a.login)) my_nat = 2;
    {
      std::shared_lock lk(a.login->mu);
      switch_code = switch_code_digest(a.login->value);
    }
    // Whenever a token or a switch code goes out the connection is secured, with the
    // build's key when none is configured: neither may travel in clear.
    secure = !a.token.empty() || !switch_code.empty();
    const auto wait_start = Clock::now();
    bool secured = false;
    if (a.webrtc) {
      // TLS protects a wss:// connection; a plain ws:// one carries the offer and the
      // token in clear unless the exchange runs.
      if (stream->connection_info().tls) {
        secured = true;
      } else {
        auto done = co_await secure_rendezvous_connection(*stream, a.key, limits.secure);
        Result<void> protection;
        if (!done) {
          protection = std::unexpected(std::move(done.error()));
        } else if (!*done) {
          protection = std::unexpected(Error(std::string(kServerSkippedKeyExchange)));
        }
        if (protection) {
          secured = true;
        } else {
          JVQ_WARN(kTarget,
                   "WebRTC signalling to {} cannot be encrypted, punching without WebRTC: {}",
                   a.rendezvous_server, protection.error().message);
          a.webrtc.reset();
          auto again =
              co_await rendezvous_api::connect_stream_for_proxy(a.rendezvous_server, limits.connect_ms);
          if (!again) co_return std::unexpected(std::move(again.error()));
          rendezvous.emplace(std::move(*again));
          stream = &*rendezvous;
          my_addr = local_of(*stream);
        }
      }
    }
    if (secure && !secured) {
      auto s = co_await secure_rendezvous_unless_websocket(*stream, a.key, limits.secure);
      if (!s) co_return std::unexpected(secure_tcp_error(std::move(s.error())));
    }
    if (a.udp_port && !secure) {
      const auto limit = tcp_connect_time >= std::chrono::milliseconds(100)
                             ? std::chrono::duration_cast<Clock::duration>(tcp_connect_time / 2)
                             : std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::milliseconds(limits.port_wait_ms));
      asio::steady_timer tick(co_await asio::this_coro::executor);
      while (a.udp_port->get() == 0 && Clock::now() - wait_start <= limit) {
        tick.expires_after(std::chrono::milliseconds(1));
        boost::system::error_code ec;
        co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
    }
    if (a.udp_stop) a.udp_stop->fire();
    const std::uint16_t udp_port = a.udp_port ? a.udp_port->get() : 0;
    const std::string offer = a.webrtc ? a.webrtc->offer() : std::string();
    const bool tcp_punch = use_tcp_punch() && offer.empty();
    std::string label;
    auto add = [&](bool on, const char* name) {
      if (on) label += (label.empty() ? "" : "+") + std::string(name);
    };
    add(udp_port != 0, "UDP");
    add(tcp_punch, "TCP");
    add(a.ipv6.has_value(), "IPv6");
    add(!offer.empty(), "WebRTC");
    if (label.empty()) label = "Relay";

    jvq_common::RendezvousMessage request;
    auto& ph = request.mutable_punch_hole_request();
    ph.id = a.peer_id;
    ph.nat_type = static_cast<msg::NatType>(my_nat);
    ph.licence_key = a.key;
    ph.conn_type = a.conn_type;
    ph.token = a.token;
    ph.version = "1.5.0";
    ph.udp_port = udp_port;
    ph.force_relay = websocket_mode(*a.login);
    ph.upnp_port = 0;
    if (a.ipv6)
      ph.socket_addr_v6 = jvq_common::pb::SharedBytes(std::vector<std::uint8_t>(a.ipv6->second));
    ph.switch_code = switch_code;
    ph.webrtc_sdp_offer = offer;

    // Request attempts.
    std::optional<msg::PunchHoleResponse> punched;
    for (std::uint64_t n = 1; n <= 3 && !punched; ++n) {
      JVQ_INFO(kTarget, "#{} {} punch attempt with {}, id: {}", n, label,
               jvq_common::endpoint_text(my_addr), a.peer_id);
      auto sent = co_await jvq_common::stream_send_msg(*stream, request);
      if (!sent) co_return std::unexpected(std::move(sent.error()));
      const auto deadline = Clock::now() + std::chrono::milliseconds(n * limits.attempt_ms);
      while (!punched) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        // Rounded up: a wait that times out ends the attempt, so it must not end before
        // the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        auto m =
            co_await rendezvous_api::next_rendezvous_message(*stream, std::max<std::uint64_t>(1, left));
        if (!m) break;
        if (const auto* r = m->punch_hole_response()) {
          if (r->socket_addr.empty()) {
            if (!r->other_failure.empty()) co_return std::unexpected(Error(r->other_failure));
            switch (r->failure) {
              case msg::PunchFailure::ID_NOT_EXIST:
                co_return std::unexpected(Error("ID does not exist"));
              case msg::PunchFailure::OFFLINE:
                co_return std::unexpected(Error("Remote desktop is offline"));
              default:
                co_return std::unexpected(Error("other punch hole failure"));
            }
          }
          punched = *r;
        } else if (const auto* rr = m->relay_response()) {
          const msg::RelayResponse relay = *rr;
          start = Clock::now();
          co_return co_await relay_path(std::move(*stream), relay, my_addr);
        } else if (const auto* c = m->ice_candidate()) {
          ice.add(a.webrtc, *c);
        } else {
          JVQ_ERROR(kTarget, "Unexpected protobuf msg received: {}",
                    jvq_common::fmt_rendezvous_message(*m));
        }
      }
    }

    jvq_common::SocketAddr peer{};
    std::int32_t peer_nat = 0;
    bool is_local = false;
    std::vector<std::uint8_t> pk;
    std::string relay_server;
    std::int32_t feedback = 0;
    if (punched) {
      peer = jvq_common::decode_peer_addr(bytes_of(punched->socket_addr));
      peer_nat = nat_of(*punched);
      if (const bool* l = punched->is_local()) is_local = *l;
      pk = bytes_of(punched->pk);
      relay_server = punched->relay_server;
      feedback = punched->feedback;
      if (udp_port != 0 && a.udp && punched->is_udp) {
        connect_udp(*a.udp, peer);
      } else {
        a.udp.reset();
      }
      bool v6_connected = false;
      if (a.ipv6 && !punched->socket_addr_v6.empty()) {
        const auto v6 = jvq_common::decode_peer_addr(bytes_of(punched->socket_addr_v6));
        if (v6.port != 0) {
          connect_udp(*a.ipv6->first, v6);
          v6_connected = true;
        }
      }
      if (!v6_connected) a.ipv6.reset();
      JVQ_INFO(kTarget, "{} Hole Punched {} = {}", label, a.peer_id, peer.to_string());
    }

    std::optional<StopHandle> bridge;
    std::optional<WebRtcAttempt> webrtc;
    if (a.webrtc && punched && !punched->webrtc_sdp_answer.empty()) {
      auto set = co_await a.webrtc->set_remote_answer(punched->webrtc_sdp_answer);
      if (!set) {
        JVQ_WARN(kTarget, "failed to set WebRTC answer: {}", set.error().message);
      } else {
        co_await ice.flush_into(*a.webrtc);
        bridge.emplace(a.webrtc->start_ice_bridge(std::move(*rendezvous), a.peer_id));
        webrtc.emplace(a.webrtc->attempt());
      }
    }
    a.webrtc.reset();
    rendezvous.reset();
    if (peer.port == 0) {
      if (bridge) bridge->fire();
      co_return std::unexpected(jvq_common::connect_failed(
          jvq_common::ErrorKind::Other, "Failed to connect via rendezvous server"));
    }
    const auto punch_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    const char* nat_name = jvq_common::msg::enum_value_name(static_cast<msg::NatType>(peer_nat));
    JVQ_INFO(kTarget, "{} ms used to {} punch hole, relay_server: {}, {}", punch_ms, label,
             relay_server,
             is_local ? std::string("is_local: true")
                      : "nat_type: " + std::string(nat_name ? nat_name : "UNKNOWN_NAT"));

    ConnectToPeerArgs p;
    p.bridge_stop = std::move(bridge);
    p.peer_pk = std::move(pk);
    p.webrtc = std::move(webrtc);
    p.my_addr = my_addr;
    p.peer_addr = tcp::endpoint(address_of(peer), peer.port);
    p.peer_id = a.peer_id;
    p.key = a.key;
    p.token = a.token;
    p.relay_server = relay_server;
    p.rendezvous_server = a.rendezvous_server;
    p.login = a.login;
    p.punch_label = label;
    p.punch_ms = punch_ms;
    p.udp = a.udp;
    if (a.ipv6) p.ipv6 = a.ipv6->first;
    p.my_nat = my_nat_raw;
    p.is_local = is_local;
    p.tcp_punch = tcp_punch;
    p.peer_nat = peer_nat;
    p.conn_type = a.conn_type;
    auto r = co_await connect_to_peer(std::move(p), limits.peer);
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return ConnectionResult{
        std::move(r->stream), r->direct, r->peer_pk, std::move(r->kind), feedback,
        a.rendezvous_server,  true};
  }
};

asio::awaitable<void> ask_service_for_server_test() {
  bool asked = false;
  {
    std::string main_channel;
    auto conn = co_await ipc::ipc_connect_user_server(main_channel, 1000);
    if (conn) {
      const ipc::Data ask{ipc::data::TestRendezvousServer{}};
      auto sent = co_await ipc::ipc_send(*conn, ask);
      asked = static_cast<bool>(sent);
    }
  }
  if (!asked) rendezvous_api::spawn_rendezvous_server_test();
}

}  // namespace

void spawn_rendezvous_server_test_via_service() {
  // A task of the caller's runtime, so it ends with that runtime.
  auto& runtime = jvq_common::Runtime::current_or_process();
  asio::co_spawn(asio::make_strand(runtime.executor()), ask_service_for_server_test(),
                 asio::detached);
}

asio::awaitable<Result<ConnectionResult>> client_connect(ClientConnectArgs args,
                                                         ClientConnectLimits limits) {
  Call call(std::move(args), std::move(limits));
  co_return co_await call.run();
}

}  // namespace client
