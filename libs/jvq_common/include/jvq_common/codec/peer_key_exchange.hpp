#pragma once
// The peer key exchange of a session, controlling side: verify the device's signed
// identity, seal a fresh stream key to its key-exchange key and build the reply.
// Every failure ends the connection: no session continues unencrypted.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/msg/peer_message.hpp"

namespace jvq_common {

// 32 bytes of key material, overwritten with zeros when destroyed or moved from.
class SessionKey {
 public:
  SessionKey() = default;
  explicit SessionKey(std::span<const std::uint8_t, 32> k);
  SessionKey(SessionKey&& o) noexcept;
  SessionKey& operator=(SessionKey&& o) noexcept;
  SessionKey(const SessionKey&) = delete;
  SessionKey& operator=(const SessionKey&) = delete;
  ~SessionKey();

  std::span<const std::uint8_t, 32> bytes() const noexcept { return bytes_; }
  std::uint8_t* data() noexcept { return bytes_.data(); }
  // For handing the key to the stream, which wipes it after use.
  std::array<std::uint8_t, 32>& array() noexcept { return bytes_; }
  void wipe() noexcept;

 private:
  std::array<std::uint8_t, 32> bytes_{};
};

// A fresh stream key sealed to a peer's Curve25519 key with a one-time key pair.
struct SealedSessionKey {
  std::array<std::uint8_t, 32> public_key{};  // the one-time public key
  std::array<std::uint8_t, 48> sealed{};      // authenticator, then the ciphertext
  SessionKey key;
};

// crypto_box of 32 random bytes to `their_public_key` (32 bytes) with a nonce of zeros;
// the one-time secret key is wiped before returning.
[[nodiscard]] Result<SealedSessionKey> seal_session_key(
    std::span<const std::uint8_t> their_public_key);

struct VerifiedIdentity {
  std::string id;
  std::vector<std::uint8_t> exchange_key;  // 32 bytes
  std::string dtls_fingerprint;
  std::uint32_t key_exchange_version = 0;
};

// Opens `signed_payload` (64-byte signature, then an encoded IdentityPayload) with
// the peer's Ed25519 key. Errors: "Signature mismatch", "Wrong their public length",
// or the parse error of the payload.
[[nodiscard]] Result<VerifiedIdentity> verify_signed_identity(
    std::span<const std::uint8_t> signed_payload, std::span<const std::uint8_t> signing_key);

// What the client knows about the peer it dialled.
struct PeerIdentityCheck {
  std::string_view expected_id;
  std::span<const std::uint8_t> signing_key;  // from the rendezvous answer
  bool webrtc = false;
  std::optional<std::string> remote_dtls_fingerprint;  // WebRTC only
};

// The answer to a verified identity, to be sent before the key is installed with
// role 1 and the transcript (public_key, peer_exchange_key, offered, version).
struct PeerKeyReply {
  msg::PeerMessage reply;
  SessionKey key;
  std::array<std::uint8_t, 32> public_key{};
  std::vector<std::uint8_t> peer_exchange_key;
  std::uint32_t offered_version = 0;
  std::uint32_t version = 0;  // 1 off WebRTC when the peer offered any version, else 0
};

// Checks the peer's first frame and builds the keyed reply. A malformed frame, any
// other member, an identity that does not verify, another id or (WebRTC) an unbound
// fingerprint fail with the reason; the caller closes the connection.
[[nodiscard]] Result<PeerKeyReply> answer_peer_identity(std::span<const std::uint8_t> first_frame,
                                                        const PeerIdentityCheck& check);

// The echo of a received probe (the same five fields and unknown fields), or nothing
// when the probe asks not to be echoed.
std::optional<msg::PeerMessage> delay_probe_echo(const msg::DelayProbe& probe);

}  // namespace jvq_common
