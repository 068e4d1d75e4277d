/*
 * Seals and opens messages with libsodium's secretbox, taking the nonce from a counter kept per
 * direction, so both ends must handle sealed frames in the same order with none left out. Sealing
 * uses key_; opening uses recv_key_ when it is set and key_ otherwise. The derivation functions
 * turn a shared secret and the key exchange transcript into two direction keys, which the two ends
 * take crosswise.
 */
#include "jvq_common/transport/stream_key.hpp"

#include <sodium.h>

namespace jvq_common {

StreamKey::StreamKey(const Key32& key) : key_(key) {}
StreamKey::StreamKey(const Key32& send_key, const Key32& recv_key)
    : key_(send_key), recv_key_(recv_key) {}
StreamKey::~StreamKey() { wipe(); }

StreamKey::StreamKey(StreamKey&& o) noexcept
    : key_(o.key_), send_seq_(o.send_seq_), recv_seq_(o.recv_seq_), recv_key_(o.recv_key_) {
  o.wipe();
}

StreamKey& StreamKey::operator=(StreamKey&& o) noexcept {
  if (this != &o) {
    wipe();
    key_ = o.key_;
    recv_key_ = o.recv_key_;
    send_seq_ = o.send_seq_;
    recv_seq_ = o.recv_seq_;
    o.wipe();
  }
  return *this;
}

// Zeroes through sodium_memzero, which the compiler may not drop as a dead store. The receive key
// is zeroed before reset(), since reset() alone would leave its bytes in memory.
void StreamKey::wipe() noexcept {
  sodium_memzero(key_.data(), key_.size());
  if (recv_key_) {
    sodium_memzero(recv_key_->data(), recv_key_->size());
    recv_key_.reset();
  }
}

std::array<std::uint8_t, 24> StreamKey::nonce(std::uint64_t counter) {
  // Little-endian counter in the first 8 bytes, zeros in the other 16: counter 258 gives 2, 1, 0,
  // 0 and so on.
  std::array<std::uint8_t, 24> n{};
  for (int i = 0; i < 8; ++i) n[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return n;
}

void StreamKey::seal_into(std::span<const std::uint8_t> plain, std::uint8_t* out) {
  // Counted before use, so the first sealed message has nonce 1; decrypt_frame counts the same
  // way.
  ++send_seq_;
  auto n = nonce(send_seq_);
  crypto_secretbox_easy(out, plain.data(), plain.size(), n.data(), key_.data());
}

// The caller leaves kTagLen free bytes at frame and puts the plain text after them; n counts the
// plain text only.
void StreamKey::seal_in_place(std::uint8_t* frame, std::size_t n) {
  ++send_seq_;
  auto nonce_now = nonce(send_seq_);
  // The cipher text lands where the plain text lies (libsodium seals in place when the
  // two start at the same byte), the tag in front of it.
  crypto_secretbox_easy(frame, frame + kTagLen, n, nonce_now.data(), key_.data());
}

ByteBuf StreamKey::seal(std::span<const std::uint8_t> plain) {
  ByteBuf out;
  seal_into(plain, out.extend(plain.size() + kTagLen));
  return out;
}

Result<void> StreamKey::decrypt_frame(ByteBuf& frame) {
  // A sealed frame holds at least a tag, so one this short was not sealed: it stays as it is and
  // takes no number.
  if (frame.size() <= 1) return {};
  ++recv_seq_;
  if (frame.size() < kTagLen) return fail(ErrorKind::InvalidData, "decryption error");
  auto n = nonce(recv_seq_);
  const Key32& k = recv_key_ ? *recv_key_ : key_;
  // Open into the ciphertext's own position so no byte moves; then drop the tag.
  std::uint8_t* c = frame.data();
  if (crypto_secretbox_open_easy(c + kTagLen, c, frame.size(), n.data(), k.data()) != 0)
    return fail(ErrorKind::InvalidData, "decryption error");
  frame.consume(kTagLen);
  return {};
}

Result<Key32> derive_direction_key(const Key32& shared, std::uint8_t direction,
                                   const KeyTranscript& t) {
  if (t.first_public_key.size() != 32 || t.second_public_key.size() != 32)
    return fail("key exchange transcript has a public key of the wrong length");
  crypto_generichash_state st;
  Key32 out{};
  std::uint8_t le[8];
  for (int i = 0; i < 4; ++i) le[i] = static_cast<std::uint8_t>(t.transcript_value >> (8 * i));
  for (int i = 0; i < 4; ++i) le[4 + i] = static_cast<std::uint8_t>(t.version >> (8 * i));
  // The order of the updates is part of the key: both ends must hash the same fields in the same
  // sequence.
  bool ok = crypto_generichash_init(&st, shared.data(), shared.size(), out.size()) == 0 &&
            crypto_generichash_update(
                &st, reinterpret_cast<const unsigned char*>(kSessionKeyLabel.data()),
                kSessionKeyLabel.size()) == 0 &&
            crypto_generichash_update(&st, &direction, 1) == 0 &&
            crypto_generichash_update(&st, le, 4) == 0 &&
            crypto_generichash_update(&st, le + 4, 4) == 0 &&
            crypto_generichash_update(&st, t.first_public_key.data(), 32) == 0 &&
            crypto_generichash_update(&st, t.second_public_key.data(), 32) == 0 &&
            crypto_generichash_final(&st, out.data(), out.size()) == 0;
  sodium_memzero(&st, sizeof st);
  if (!ok) {
    sodium_memzero(out.data(), out.size());
    return fail("key derivation failed");
  }
  return out;
}

Result<StreamKey> derive_session_keys(Key32& shared, bool role, const KeyTranscript& t) {
  auto k1 = derive_direction_key(shared, 1, t);
  if (!k1) {
    sodium_memzero(shared.data(), shared.size());
    return std::unexpected(k1.error());
  }
  auto k2 = derive_direction_key(shared, 2, t);
  sodium_memzero(shared.data(), shared.size());
  if (!k2) {
    sodium_memzero(k1->data(), k1->size());
    return std::unexpected(k2.error());
  }
  // Role true sends with k1 and receives with k2, the other end the reverse, so each send key is
  // the peer's receive key.
  StreamKey key = role ? StreamKey(*k1, *k2) : StreamKey(*k2, *k1);
  sodium_memzero(k1->data(), k1->size());
  sodium_memzero(k2->data(), k2->size());
  return key;
}

}  // namespace jvq_common
