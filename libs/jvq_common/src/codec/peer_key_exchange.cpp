#include "jvq_common/codec/peer_key_exchange.hpp"

#include <sodium.h>

#include "jvq_common/codec/peer_message.hpp"

namespace jvq_common {

SessionKey::SessionKey(std::span<const std::uint8_t, 32> k) {
  std::copy(k.begin(), k.end(), bytes_.begin());
}
SessionKey::SessionKey(SessionKey&& o) noexcept : bytes_(o.bytes_) { o.wipe(); }
SessionKey& SessionKey::operator=(SessionKey&& o) noexcept {
  if (this != &o) {
    bytes_ = o.bytes_;
    o.wipe();
  }
  return *this;
}
SessionKey::~SessionKey() { wipe(); }
void SessionKey::wipe() noexcept { sodium_memzero(bytes_.data(), bytes_.size()); }

Result<SealedSessionKey> seal_session_key(std::span<const std::uint8_t> their_public_key) {
  if (their_public_key.size() != crypto_box_PUBLICKEYBYTES)
    return fail("Wrong their public length");
  if (sodium_init() < 0) return fail("cryptographic initialization failed");
  SealedSessionKey out;
  std::array<std::uint8_t, crypto_box_SECRETKEYBYTES> secret;
  crypto_box_keypair(out.public_key.data(), secret.data());
  randombytes_buf(out.key.data(), 32);
  std::array<std::uint8_t, crypto_box_NONCEBYTES> nonce{};
  int rc = crypto_box_easy(out.sealed.data(), out.key.bytes().data(), 32, nonce.data(),
                           their_public_key.data(), secret.data());
  sodium_memzero(secret.data(), secret.size());
  if (rc != 0) return fail("session key could not be sealed");
  return out;
}

Result<VerifiedIdentity> verify_signed_identity(std::span<const std::uint8_t> signed_payload,
                                                std::span<const std::uint8_t> signing_key) {
  if (sodium_init() < 0) return fail("cryptographic initialization failed");
  if (signing_key.size() != crypto_sign_PUBLICKEYBYTES ||
      signed_payload.size() < crypto_sign_BYTES) {
    return fail("Signature mismatch");
  }
  std::vector<std::uint8_t> opened(signed_payload.size() - crypto_sign_BYTES);
  unsigned long long opened_len = 0;
  if (crypto_sign_open(opened.data(), &opened_len, signed_payload.data(), signed_payload.size(),
                       signing_key.data()) != 0) {
    return fail("Signature mismatch");
  }
  opened.resize(opened_len);
  auto payload = pb::decode<msg::IdentityPayload>(opened);
  if (!payload) return std::unexpected(payload.error());
  if (payload->exchange_key.size() != crypto_box_PUBLICKEYBYTES)
    return fail("Wrong their public length");
  return VerifiedIdentity{std::move(payload->id), payload->exchange_key.to_vector(),
                          std::move(payload->dtls_fingerprint), payload->key_exchange_version};
}

Result<PeerKeyReply> answer_peer_identity(std::span<const std::uint8_t> first_frame,
                                          const PeerIdentityCheck& check) {
  const bool rtc = check.webrtc;
  auto first = peer_message_parse(first_frame);
  if (!first) {
    return fail(rtc ? "WebRTC handshake received a malformed message"
                    : "Handshake failed: invalid message format");
  }
  const msg::SignedIdentity* signed_identity = first->signed_identity();
  if (!signed_identity) {
    return fail(rtc ? "WebRTC handshake received an unexpected message type"
                    : "Handshake failed: invalid message type");
  }
  auto identity = verify_signed_identity(signed_identity->signed_payload.span(), check.signing_key);
  if (!identity) {
    return fail(rtc ? "WebRTC peer identity could not be verified (refusing unbound channel)"
                    : "Handshake failed: sign failure");
  }
  if (identity->id != check.expected_id) {
    return fail(rtc ? "WebRTC handshake id mismatch (possible MITM)"
                    : "Handshake failed: sign failure");
  }
  if (rtc) {
    if (!check.remote_dtls_fingerprint || check.remote_dtls_fingerprint->empty()) {
      return fail("WebRTC DTLS fingerprint unavailable");
    }
    if (identity->dtls_fingerprint.empty() ||
        identity->dtls_fingerprint != *check.remote_dtls_fingerprint) {
      return fail("WebRTC DTLS fingerprint not bound to peer identity (possible MITM)");
    }
  }
  auto sealed = seal_session_key(identity->exchange_key);
  if (!sealed) return std::unexpected(sealed.error());

  PeerKeyReply out;
  out.offered_version = identity->key_exchange_version;
  out.version = !rtc && identity->key_exchange_version != 0 ? 1 : 0;
  out.public_key = sealed->public_key;
  out.peer_exchange_key = std::move(identity->exchange_key);
  out.key = std::move(sealed->key);
  auto& reply = out.reply.mutable_session_key_reply();
  reply.ephemeral_key = pb::SharedBytes::copy_of(sealed->public_key);
  reply.sealed_key = pb::SharedBytes::copy_of(sealed->sealed);
  reply.key_exchange_version = out.version;
  return out;
}

std::optional<msg::PeerMessage> delay_probe_echo(const msg::DelayProbe& probe) {
  if (probe.no_echo) return std::nullopt;
  msg::PeerMessage m;
  m.set_delay_probe(probe);
  return m;
}

}  // namespace jvq_common
