#pragma once
// StreamKey: the per-frame secretbox sealing of a stream after a key exchange, and the
// derivation of its direction keys from the exchange's transcript.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/bytes_codec.hpp"

namespace jvq_common {

using Key32 = std::array<std::uint8_t, 32>;

// Transcript of a rendezvous key exchange, input of the version-1 derivation.
struct KeyTranscript {
  std::vector<std::uint8_t> first_public_key;   // connecting side's ephemeral box key
  std::vector<std::uint8_t> second_public_key;  // server's box key, as received
  std::uint32_t transcript_value = 0;           // version the server offered
  std::uint32_t version = 0;                    // negotiated version (0 or 1)
};

// Label hashed first into each direction key. It is a protocol constant: both ends
// must use the same 8 bytes, so a peer-compatible value is dropped in here.
inline constexpr std::array<char, 8> kSessionKeyLabel = {'q', 'l', 'n', 's', 'k', 'd', 'v', '1'};

// Per-stream key state; keys are wiped when replaced or released.
class StreamKey {
 public:
  static constexpr std::size_t kTagLen = 16;

  // One key for both directions (version 0).
  explicit StreamKey(const Key32& key);
  // Separate keys per direction (version 1).
  StreamKey(const Key32& send_key, const Key32& recv_key);
  ~StreamKey();
  StreamKey(StreamKey&& o) noexcept;
  StreamKey& operator=(StreamKey&& o) noexcept;
  StreamKey(const StreamKey&) = delete;
  StreamKey& operator=(const StreamKey&) = delete;

  const Key32& key() const { return key_; }
  const std::optional<Key32>& recv_key() const { return recv_key_; }
  std::uint64_t send_seq() const { return send_seq_; }
  std::uint64_t recv_seq() const { return recv_seq_; }

  static std::array<std::uint8_t, 24> nonce(std::uint64_t counter);

  // Seals `plain` into `out` (plain.size() + 16 bytes), advancing send_seq.
  void seal_into(std::span<const std::uint8_t> plain, std::uint8_t* out);
  // Seals the `n` bytes at `frame + kTagLen` where they lie, the tag written before them
  // (the frame seal_into would give), advancing send_seq.
  void seal_in_place(std::uint8_t* frame, std::size_t n);
  ByteBuf seal(std::span<const std::uint8_t> plain);
  // Opens a received frame in place. Frames of 0 or 1 byte pass unchanged and are
  // not counted; anything else that does not open is "decryption error".
  [[nodiscard]] Result<void> decrypt_frame(ByteBuf& frame);

  void wipe() noexcept;

 private:
  Key32 key_{};
  std::uint64_t send_seq_ = 0;
  std::uint64_t recv_seq_ = 0;
  std::optional<Key32> recv_key_;
};

// BLAKE2b keyed with `shared` over label, direction, transcript value, version and
// both public keys.
[[nodiscard]] Result<Key32> derive_direction_key(const Key32& shared, std::uint8_t direction,
                                                 const KeyTranscript& t);
// Both direction keys; the side with `role` set seals with direction 1. `shared` is
// wiped in every case.
[[nodiscard]] Result<StreamKey> derive_session_keys(Key32& shared, bool role,
                                                    const KeyTranscript& t);

}  // namespace jvq_common
