#include "jvq_common/codec/peer_key_exchange.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "codec/pb/hex_for_test.hpp"
#include "jvq_common/codec/peer_message.hpp"

namespace jvq_common {
namespace {

using pb::testing::to_hex;

// The controlled device: a signing key pair and a key-exchange key pair.
struct Device {
  std::array<std::uint8_t, 32> sign_pk{}, box_pk{}, box_sk{};
  std::array<std::uint8_t, 64> sign_sk{};
  Device() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(sign_pk.data(), sign_sk.data());
    crypto_box_keypair(box_pk.data(), box_sk.data());
  }

  std::vector<std::uint8_t> signed_payload(const msg::IdentityPayload& p) const {
    auto body = pb::encode(p);
    std::vector<std::uint8_t> out(body.size() + crypto_sign_BYTES);
    unsigned long long n = 0;
    crypto_sign(out.data(), &n, body.data(), body.size(), sign_sk.data());
    out.resize(n);
    return out;
  }
  msg::IdentityPayload payload(std::string id, std::uint32_t version = 1,
                               std::string fp = "fp") const {
    msg::IdentityPayload p;
    p.id = std::move(id);
    p.exchange_key = pb::SharedBytes::copy_of(box_pk);
    p.dtls_fingerprint = std::move(fp);
    p.key_exchange_version = version;
    return p;
  }
  std::vector<std::uint8_t> first_frame(const msg::IdentityPayload& p) const {
    msg::PeerMessage m;
    m.mutable_signed_identity().signed_payload = pb::SharedBytes(signed_payload(p));
    return peer_message_to_bytes(m);
  }
};

TEST(PeerKeyExchange, ReplySealsAKeyOnlyTheDeviceCanOpen) {
  Device dev;
  auto r =
      answer_peer_identity(dev.first_frame(dev.payload("123", 5)), {"123", dev.sign_pk, false, {}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->version, 1u);  // any non-zero offer is answered with 1
  EXPECT_EQ(r->offered_version, 5u);
  EXPECT_EQ(r->peer_exchange_key, std::vector<std::uint8_t>(dev.box_pk.begin(), dev.box_pk.end()));

  auto bytes = peer_message_to_bytes(r->reply);
  auto back = peer_message_parse(bytes);
  ASSERT_TRUE(back);
  const msg::SessionKeyReply* reply = back->session_key_reply();
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->ephemeral_key.size(), 32u);
  ASSERT_EQ(reply->sealed_key.size(), 48u);
  EXPECT_EQ(reply->key_exchange_version, 1u);
  EXPECT_TRUE(std::equal(r->public_key.begin(), r->public_key.end(), reply->ephemeral_key.begin()));

  std::array<std::uint8_t, 32> opened{};
  std::array<std::uint8_t, 24> nonce{};
  ASSERT_EQ(crypto_box_open_easy(opened.data(), reply->sealed_key.data(), 48, nonce.data(),
                                 reply->ephemeral_key.data(), dev.box_sk.data()),
            0);
  EXPECT_TRUE(std::equal(opened.begin(), opened.end(), r->key.bytes().begin()));
}

TEST(PeerKeyExchange, EveryFailedCheckEndsTheConnection) {
  Device dev, other;
  msg::PeerMessage probe;
  probe.mutable_delay_probe();
  auto not_identity = peer_message_to_bytes(probe);
  auto forged = dev.first_frame(dev.payload("123"));
  forged.back() ^= 1;  // breaks the signature
  auto short_key = dev.payload("123");
  short_key.exchange_key = pb::SharedBytes::copy_of(std::span(dev.box_pk.data(), 31));
  std::vector<std::uint8_t> malformed = {0x1A, 0x05, 0x0A};

  struct Case {
    const char* name;
    std::vector<std::uint8_t> frame;
    bool webrtc;
    std::optional<std::string> fingerprint;
    const char* error;
  };
  const Case cases[] = {
      {"malformed", malformed, false, {}, "Handshake failed: invalid message format"},
      {"malformed rtc", malformed, true, "fp", "WebRTC handshake received a malformed message"},
      {"other member", not_identity, false, {}, "Handshake failed: invalid message type"},
      {"other member rtc", not_identity, true, "fp",
       "WebRTC handshake received an unexpected message type"},
      {"bad signature", forged, false, {}, "Handshake failed: sign failure"},
      {"other signer",
       other.first_frame(other.payload("123")),
       false,
       {},
       "Handshake failed: sign failure"},
      {"bad signature rtc", forged, true, "fp",
       "WebRTC peer identity could not be verified (refusing unbound channel)"},
      {"short key", dev.first_frame(short_key), false, {}, "Handshake failed: sign failure"},
      {"other id",
       dev.first_frame(dev.payload("999")),
       false,
       {},
       "Handshake failed: sign failure"},
      {"other id rtc", dev.first_frame(dev.payload("999")), true, "fp",
       "WebRTC handshake id mismatch (possible MITM)"},
      {"no channel fingerprint",
       dev.first_frame(dev.payload("123")),
       true,
       {},
       "WebRTC DTLS fingerprint unavailable"},
      {"unbound fingerprint", dev.first_frame(dev.payload("123")), true, "other",
       "WebRTC DTLS fingerprint not bound to peer identity (possible MITM)"},
      {"empty identity fingerprint", dev.first_frame(dev.payload("123", 1, "")), true, "fp",
       "WebRTC DTLS fingerprint not bound to peer identity (possible MITM)"},
  };
  for (const Case& c : cases) {
    auto r = answer_peer_identity(c.frame, {"123", dev.sign_pk, c.webrtc, c.fingerprint});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.error) << c.name;
  }

  auto rtc = answer_peer_identity(dev.first_frame(dev.payload("123", 5)),
                                  {"123", dev.sign_pk, true, "fp"});
  ASSERT_TRUE(rtc);
  EXPECT_EQ(rtc->version, 0u);  // version 1 never applies to WebRTC
  auto v0 =
      answer_peer_identity(dev.first_frame(dev.payload("123", 0)), {"123", dev.sign_pk, false, {}});
  ASSERT_TRUE(v0);
  EXPECT_EQ(v0->version, 0u);
}

TEST(PeerKeyExchange, VerifySignedIdentity) {
  Device dev;
  auto p = dev.payload("123", 2, "f");
  p.unknown_fields.add_varint(9, 1);  // a newer peer's extra field
  auto good = verify_signed_identity(dev.signed_payload(p), dev.sign_pk);
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->id, "123");
  EXPECT_EQ(good->dtls_fingerprint, "f");
  EXPECT_EQ(good->key_exchange_version, 2u);

  std::vector<std::uint8_t> tiny(63, 0);
  EXPECT_EQ(verify_signed_identity(tiny, dev.sign_pk).error().message, "Signature mismatch");
  for (std::size_t n : {31u, 33u}) {
    auto q = dev.payload("123");
    std::vector<std::uint8_t> key(n, 7);
    q.exchange_key = pb::SharedBytes::copy_of(key);
    EXPECT_EQ(verify_signed_identity(dev.signed_payload(q), dev.sign_pk).error().message,
              "Wrong their public length");
  }
  // A signed message that is not an IdentityPayload.
  std::vector<std::uint8_t> junk = {0x0A, 0x01, 0xFF}, sm(junk.size() + 64);
  unsigned long long n = 0;
  crypto_sign(sm.data(), &n, junk.data(), junk.size(), dev.sign_sk.data());
  EXPECT_FALSE(verify_signed_identity(sm, dev.sign_pk));
}

TEST(PeerKeyExchange, DelayProbeEcho) {
  msg::DelayProbe quiet;
  EXPECT_EQ(to_hex(peer_message_to_bytes(*delay_probe_echo(quiet))), "2A 00");
  msg::DelayProbe full;
  full.stamp = -5;
  full.value_3 = 3;
  full.value_4 = 4;
  full.value_5 = 5;
  full.unknown_fields.add_varint(7, 1);
  auto echo = delay_probe_echo(full);
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo->delay_probe(), full);
  full.no_echo = true;
  EXPECT_FALSE(delay_probe_echo(full));
}

TEST(PeerKeyExchange, SessionKeyIsWipedWhenMovedFrom) {
  std::array<std::uint8_t, 32> k;
  k.fill(9);
  SessionKey a(k);
  SessionKey b(std::move(a));
  EXPECT_EQ(b.bytes()[0], 9);
  EXPECT_TRUE(
      std::all_of(a.bytes().begin(), a.bytes().end(), [](std::uint8_t x) { return x == 0; }));
  // Moving onto a key that holds one leaves the source wiped as well.
  k.fill(5);
  SessionKey c(k);
  c = std::move(b);
  EXPECT_EQ(c.bytes()[31], 9);
  EXPECT_TRUE(
      std::all_of(b.bytes().begin(), b.bytes().end(), [](std::uint8_t x) { return x == 0; }));
  EXPECT_FALSE(seal_session_key(std::span(k.data(), 31)));
}

}  // namespace
}  // namespace jvq_common
