#include "client/connect_peer.hpp"

#include <sodium.h>

#include <mutex>

#include "client/connect_rules.hpp"
#include "client/prepare.hpp"
#include "client/race.hpp"
#include "elapsed.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/log_throttle.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "kcp_stream/kcp_connect.hpp"
#include "log_target.hpp"

namespace client {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using jvq_common::ConnStream;
using jvq_common::Error;
using jvq_common::Result;
using Clock = std::chrono::steady_clock;

jvq_common::LogThrottle& secure_fallback_throttle() {
  static jvq_common::LogThrottle t(std::chrono::seconds(5));
  return t;
}

struct LocalTcpPeers {
  std::mutex mu;
  std::set<std::string> ids;
};
LocalTcpPeers& local_tcp_peers() {
  static LocalTcpPeers p;
  return p;
}

asio::awaitable<Result<AttemptOutcome>> tcp_attempt(tcp::endpoint peer,
                                                    std::optional<tcp::endpoint> local,
                                                    std::uint64_t timeout_ms) {
  auto s = co_await connect_tcp_local(peer, local, timeout_ms);
  if (!s) co_return std::unexpected(std::move(s.error()));
  co_return AttemptOutcome{std::move(*s), "TCP", true};
}

PeerConnection connection_of(AttemptOutcome o, std::optional<SigningKey> pk) {
  return PeerConnection{std::move(o.stream), std::move(o.kind), o.direct, pk};
}

}  // namespace

std::string switch_code_digest(const LoginConfig& config) {
  if (!config.switch_uuid || config.switch_uuid->empty()) return {};
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()),
                     reinterpret_cast<const unsigned char*>(config.switch_uuid->data()),
                     config.switch_uuid->size());
  return out;
}

void set_local_tcp_peer(const std::string& peer_id, bool is_local_tcp) {
  auto& p = local_tcp_peers();
  std::lock_guard lk(p.mu);
  if (is_local_tcp) {
    p.ids.insert(peer_id);
  } else {
    p.ids.erase(peer_id);
  }
}

bool is_local_tcp_peer(const std::string& peer_id) {
  auto& p = local_tcp_peers();
  std::lock_guard lk(p.mu);
  return p.ids.contains(peer_id);
}

asio::awaitable<Result<ConnStream>> connect_tcp_local(tcp::endpoint peer,
                                                      std::optional<tcp::endpoint> local,
                                                      std::uint64_t timeout_ms) {
  tcp::endpoint from =
      local.value_or(tcp::endpoint(peer.address().is_v6() ? tcp::v6() : tcp::v4(), 0));
  auto sock = co_await jvq_common::connect_tcp_timeout(timeout_ms, from, peer);
  if (!sock) co_return std::unexpected(std::move(sock.error()));
  boost::system::error_code ec;
  tcp::endpoint bound = sock->local_endpoint(ec);
  auto transport = std::make_unique<jvq_common::TcpTransport>(
      jvq_common::make_tcp_byte_stream(std::move(*sock)), bound);
  co_return ConnStream(std::move(transport));
}

asio::awaitable<Result<AttemptOutcome>> kcp_attempt(std::shared_ptr<UdpSocket> socket,
                                                    std::string kind, std::uint64_t timeout_ms,
                                                    jvq_common::KcpPolicy policy,
                                                    PunchLimits punch) {
  auto c = co_await kcp_stream::kcp_connect(kind, std::move(socket), timeout_ms, policy,
                                            punch_before_kcp(punch));
  if (!c) co_return std::unexpected(std::move(c.error()));
  co_return AttemptOutcome{std::move(c->first), std::move(kind), true};
}

asio::awaitable<Result<PeerConnection>> connect_to_peer(ConnectToPeerArgs a,
                                                        ConnectToPeerLimits limits) {
  JVQ_INFO(kTarget, "peer advertised punch target: {}", jvq_common::endpoint_text(a.my_addr));
  std::int32_t direct_failures = 0;
  {
    std::shared_lock lk(a.login->mu);
    direct_failures = a.login->value.config.direct_failures;
  }

  std::int32_t my_nat = a.my_nat;
  if (a.peer_nat == 1 && my_nat == 0 && !a.is_local && !a.relay_server.empty())
    my_nat = co_await query_nat_type(100);
  ConnectTimeoutInputs in;
  in.is_local = a.is_local;
  in.peer_nat = a.peer_nat;
  in.relay_server_empty = a.relay_server.empty();
  in.my_nat = my_nat;
  in.direct_failures = direct_failures;
  in.punch_ms = a.punch_ms;
  const std::uint64_t timeout = connect_timeout_ms(in);
  JVQ_INFO(kTarget, "peer address: {}, timeout: {}", jvq_common::endpoint_text(a.peer_addr),
           timeout);

  const auto start = Clock::now();
  std::vector<asio::awaitable<Result<AttemptOutcome>>> attempts;
  if (a.tcp_punch) {
    std::optional<tcp::endpoint> bind = a.my_addr;
    if (a.is_local) {
      bind.reset();
    } else if (is_tunnel_address(a.my_addr.address())) {
      JVQ_INFO(kTarget, "local addr {} is a tunnel address, direct connect without binding",
               jvq_common::endpoint_text(a.my_addr));
      bind.reset();
    }
    attempts.push_back(tcp_attempt(a.peer_addr, bind, timeout));
  }
  const jvq_common::KcpPolicy kcp = jvq_common::kcp_policy();
  if (a.udp) attempts.push_back(kcp_attempt(a.udp, "UDP", timeout, kcp, limits.punch));
  if (a.ipv6) attempts.push_back(kcp_attempt(a.ipv6, "IPv6", timeout, kcp, limits.punch));

  const std::uint64_t delay = relay_fallback_delay_ms();
  Result<AttemptOutcome> direct = std::unexpected(Error("No direct transport available"));
  if (a.webrtc && !attempts.empty()) {
    direct = co_await race_webrtc_with_fallback<AttemptOutcome>(
        a.webrtc->start(std::max(timeout, delay)), std::move(attempts), delay);
  } else if (a.webrtc) {
    direct = co_await a.webrtc->start(std::max(timeout, delay));
  } else if (!attempts.empty()) {
    direct = co_await first_success<AttemptOutcome>(std::move(attempts));
  }
  if (!direct)
    JVQ_INFO(kTarget, "direct connection to {} failed after {}: {}",
             jvq_common::endpoint_text(a.peer_addr), detail::format_elapsed(Clock::now() - start),
             direct.error().message);
  if (a.bridge_stop) a.bridge_stop->fire();

  RelayRequest relay;
  relay.peer_id = a.peer_id;
  relay.relay_server = a.relay_server;
  relay.rendezvous_server = a.rendezvous_server;
  relay.server_key = a.key;
  relay.token = a.token;
  {
    std::shared_lock lk(a.login->mu);
    relay.switch_code = switch_code_digest(a.login->value);
  }
  relay.secure = !a.peer_pk.empty();
  relay.conn_type = a.conn_type;

  std::optional<AttemptOutcome> chosen;
  if (direct && !(websocket_mode(*a.login) && direct->kind != "WebRTC"))
    chosen.emplace(std::move(*direct));
  if (!chosen) {
    if (a.relay_server.empty())
      co_return std::unexpected(jvq_common::connect_failed(
          jvq_common::ErrorKind::Other, "Failed to make direct connection to remote desktop"));
    auto r = co_await request_relay(relay, limits.relay);
    if (!r) {
      set_connection_direct(*a.login, DIRECT_RELAYED);
      co_return std::unexpected(
          jvq_common::connect_failed(jvq_common::ErrorKind::Other,
                                     "Failed to connect via relay server: " + r.error().message));
    }
    chosen.emplace(AttemptOutcome{std::move(*r), "Relay", false});
  }

  JVQ_INFO(kTarget, "{} used to establish {} connection with {} punch",
           detail::format_elapsed(Clock::now() - start), chosen->kind, a.punch_label);
  auto secured = co_await secure_peer_connection(a.peer_id, a.peer_pk, a.key, chosen->stream,
                                                 limits.key_exchange);
  if (!secured) {
    const bool eligible = !a.relay_server.empty() &&
                          (chosen->kind == "WebRTC" || (chosen->kind == "TCP" && chosen->direct));
    if (!eligible) {
      set_connection_direct(*a.login, chosen->direct ? DIRECT_YES : DIRECT_RELAYED);
      co_return std::unexpected(std::move(secured.error()));
    }
    if (auto count = secure_fallback_throttle().check())
      JVQ_WARN(kTarget, "{} secure handshake failed ({}), falling back to relay{}", chosen->kind,
               secured.error().message, jvq_common::throttle_suffix(*count));
    const std::string kind = chosen->kind;
    const bool old_direct = chosen->direct;
    a.webrtc.reset();
    chosen.reset();
    auto r = co_await request_relay(relay, limits.relay);
    if (!r) {
      set_connection_direct(*a.login, old_direct ? DIRECT_YES : DIRECT_RELAYED);
      co_return std::unexpected(Error(kind + " secure failed (" + secured.error().message +
                                      "); relay fallback also failed: " + r.error().message));
    }
    auto again =
        co_await secure_peer_connection(a.peer_id, a.peer_pk, a.key, *r, limits.key_exchange);
    if (!again) {
      set_connection_direct(*a.login, DIRECT_RELAYED);
      co_return std::unexpected(std::move(again.error()));
    }
    co_return PeerConnection{std::move(*r), "Relay", false, *again};
  }
  if (chosen->kind == "WebRTC" && a.webrtc && a.webrtc->path_is_direct) {
    if (!co_await a.webrtc->path_is_direct(chosen->stream)) chosen->direct = false;
  }
  a.webrtc.reset();
  set_local_tcp_peer(a.peer_id, a.is_local && chosen->direct && chosen->kind == "TCP");
  JVQ_DEBUG(kTarget, "{} punch secure_connection ok", a.punch_label);
  co_return connection_of(std::move(*chosen), *secured);
}

}  // namespace client
