#include "client/peer_key_exchange.hpp"

#include <sodium.h>

#include "client/rendezvous.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/codec/peer_key_exchange.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "log_target.hpp"

namespace client {

namespace {

using jvq_common::fail;

// Standard Base64 of exactly 32 bytes, else nothing.
std::optional<SigningKey> decode_server_key(const std::string& text) {
  if (sodium_init() < 0) return std::nullopt;
  auto bytes = jvq_common::base64::decode(text);
  if (!bytes || bytes->size() != SigningKey{}.size()) return std::nullopt;
  SigningKey out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

// The device's signing key as the server vouched for it, if it verifies and names the peer.
std::optional<SigningKey> vouched_signing_key(const std::string& peer_id,
                                              std::span<const std::uint8_t> signed_peer_key,
                                              const std::string& server_key_text) {
  auto server_key = decode_server_key(rendezvous_key_or_builtin(server_key_text));
  if (!server_key) return std::nullopt;
  auto vouched = jvq_common::verify_signed_identity(signed_peer_key, *server_key);
  if (!vouched || vouched->id != peer_id || vouched->exchange_key.size() != 32) return std::nullopt;
  SigningKey key{};
  std::copy(vouched->exchange_key.begin(), vouched->exchange_key.end(), key.begin());
  return key;
}

}  // namespace

boost::asio::awaitable<jvq_common::Result<std::optional<SigningKey>>> secure_peer_connection(
    std::string peer_id, std::span<const std::uint8_t> signed_peer_key, std::string server_key_text,
    jvq_common::ConnStream& stream, PeerKeyExchangeLimits limits) {
  using Out = std::optional<SigningKey>;
  std::optional<SigningKey> signing_key;
  if (!signed_peer_key.empty()) {
    signing_key = vouched_signing_key(peer_id, signed_peer_key, server_key_text);
    if (!signing_key)
      JVQ_ERROR(kTarget, "Handshake failed: invalid public key from rendezvous server");
  }
  if (!signing_key) {
    const jvq_common::PeerMessage empty;
    auto sent = co_await jvq_common::stream_send_msg(stream, empty);
    if (!sent) co_return std::unexpected(sent.error());
    co_return Out{};
  }

  auto frame = co_await jvq_common::stream_next_pre_key(
      stream, jvq_common::deadline_after_ms(limits.receive_ms));
  if (!frame) co_return std::unexpected(frame.error());
  if (!*frame) co_return fail("Reset by the peer");

  jvq_common::PeerIdentityCheck check;
  check.expected_id = peer_id;
  check.signing_key = *signing_key;
  if (stream.connection_info().kind == jvq_common::CarrierKind::WebRtc) {
    check.webrtc = true;
    // A carrier that cannot name the remote fingerprint leaves it unknown, which refuses.
    check.remote_dtls_fingerprint = co_await stream.carrier()->remote_dtls_fingerprint();
  }
  auto reply = jvq_common::answer_peer_identity(
      std::span<const std::uint8_t>((*frame)->data(), (*frame)->size()), check);
  if (!reply) co_return std::unexpected(reply.error());
  // On a time-out the reply (and with it the session key) is dropped and wiped.
  auto keyed = co_await jvq_common::timeout_after_ms(limits.send_ms,
                                                     jvq_common::send_key_reply(stream, *reply));
  if (!keyed) co_return std::unexpected(keyed.error());
  co_return Out{*signing_key};
}

}  // namespace client
