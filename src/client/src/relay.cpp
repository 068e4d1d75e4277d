#include "client/relay.hpp"

#include "client/address.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/socket_client.hpp"
#include "jvq_common/transport/websocket.hpp"
#include "log_target.hpp"
#include "rendezvous_api/address.hpp"
#include "rendezvous_api/rendezvous_stream.hpp"
#include "rendezvous_api/tcp_proxy.hpp"

namespace client {

namespace {

using jvq_common::ConnStream;
using jvq_common::Error;
using jvq_common::Result;
namespace msg = jvq_common::msg;

// Whether this end of `s` is IPv4 (a WebRTC stream counts as IPv4).
bool local_is_ipv4(ConnStream& s) {
  const jvq_common::ConnectionInfo info = s.connection_info();
  if (info.local_addr) return info.local_addr->address().is_v4();
  if (info.peer_addr) return info.peer_addr->address().is_v4();
  return true;
}

}  // namespace

boost::asio::awaitable<Result<ConnStream>> request_relay(RelayRequest request, RelayLimits limits) {
  bool ipv4 = true;
  std::optional<std::string> accepted_uuid;
  const bool carries_secret = !request.token.empty() || !request.switch_code.empty();
  for (int attempt = 1; attempt <= limits.attempts && !accepted_uuid; ++attempt) {
    auto conn =
        co_await rendezvous_api::connect_stream_for_proxy(request.rendezvous_server, limits.connect_ms);
    if (!conn)
      co_return std::unexpected(
          jvq_common::connect_failed("Failed to connect to rendezvous server", conn.error()));
    ConnStream& stream = *conn;
    if (carries_secret) {
      auto secured =
          co_await secure_rendezvous_unless_websocket(stream, request.server_key, limits.secure);
      if (!secured) co_return std::unexpected(secured.error());
    }
    ipv4 = local_is_ipv4(stream);
    auto uuid = jvq_common::random_uuid_v4();
    if (!uuid) co_return std::unexpected(uuid.error());
    const std::string uuid_text = uuid->to_string();
    JVQ_INFO(kTarget, "#{} request relay attempt, id: {}, uuid: {}, relay_server: {}, secure: {}",
             attempt, request.peer_id, uuid_text, request.relay_server,
             request.secure ? "true" : "false");

    jvq_common::RendezvousMessage m;
    auto& r = m.mutable_request_relay();
    r.id = request.peer_id;
    r.uuid = uuid_text;
    r.relay_server = request.relay_server;
    r.secure = request.secure;
    r.token = request.token;
    r.switch_code = request.switch_code;
    auto sent = co_await jvq_common::stream_send_msg(stream, m);
    if (!sent) co_return std::unexpected(sent.error());

    auto answer = co_await rendezvous_api::next_rendezvous_message(stream, limits.answer_ms);
    if (!answer || !answer->relay_response()) continue;  // the connection closes with `conn`
    if (const auto& reason = answer->relay_response()->refuse_reason; !reason.empty())
      co_return jvq_common::fail(reason);
    accepted_uuid = uuid_text;
  }
  if (!accepted_uuid) co_return jvq_common::fail(jvq_common::ErrorKind::TimedOut, "Timeout");
  co_return co_await connect_relay(std::move(*accepted_uuid), std::move(request.relay_server),
                                   std::move(request.peer_id), std::move(request.server_key), ipv4,
                                   request.conn_type, limits);
}

boost::asio::awaitable<Result<ConnStream>> connect_relay(std::string uuid, std::string relay_server,
                                                         std::string peer_id,
                                                         std::string server_key, bool ipv4,
                                                         msg::RendezvousConnType conn_type,
                                                         RelayLimits limits) {
  std::string address = ipv4_to_dns_name(rendezvous_api::with_default_port(relay_server, kRelayPort), ipv4);
  auto conn = co_await jvq_common::connect_transport(address, limits.relay_connect_ms,
                                                     jvq_common::transport_policy());
  if (!conn)
    co_return std::unexpected(
        jvq_common::connect_failed("Failed to connect to relay server", conn.error()));
  jvq_common::RendezvousMessage m;
  auto& r = m.mutable_request_relay();
  r.id = std::move(peer_id);
  r.uuid = std::move(uuid);
  r.licence_key = std::move(server_key);
  r.conn_type = conn_type;
  auto sent = co_await jvq_common::stream_send_msg(*conn, m);
  if (!sent) co_return std::unexpected(sent.error());
  co_return std::move(*conn);
}

}  // namespace client
