/*
 * Exercises DTLS certificates and handshakes between two in-process ends, then uses the resulting
 * connections as a datagram link and as the carrier of an SCTP association. The tests start
 * coroutines on the pair's io_context and drive it until a flag or result appears, so results are
 * read on the test's own stack once the loop has stopped. The handshake result of each end is an
 * optional holding a Result: it is checked first for having arrived, then for success.
 */
#include "jvq_webrtc/dtls.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>

#include "chansctp/association.hpp"
#include "chansctp/pipe.hpp"
#include "test_pair.hpp"

namespace jvq_webrtc {
namespace {

using namespace test_support;

TEST(Dtls, CertificateFingerprintForm) {
  auto c = DtlsCertificate::generate();
  ASSERT_TRUE(c) << c.error().message;
  const auto& fp = c->fingerprint();
  // Eight characters of "sha-256 " plus 32 digest bytes as two hex digits each, with 31 separators
  // between them: 8 + 96 - 1 = 103.
  ASSERT_EQ(fp.size(), 8 + 32 * 3 - 1);
  EXPECT_TRUE(fp.starts_with("sha-256 "));
  // A second certificate must give another fingerprint, so the value cannot be a constant.
  EXPECT_NE(fp, DtlsCertificate::generate()->fingerprint());
}

TEST(Dtls, FingerprintsCompareWithoutCase) {
  const std::string ours = "sha-256 AB:CD";
  EXPECT_TRUE(fingerprints_match("sha-256 AB:CD", ours));
  EXPECT_TRUE(fingerprints_match("SHA-256 ab:cd", ours));
  EXPECT_FALSE(fingerprints_match("sha-1 AB:CD", ours));
  EXPECT_FALSE(fingerprints_match("sha-256 AB:CE", ours));
  EXPECT_FALSE(fingerprints_match("sha-256 AB:CD:EF", ours));
  // The space between algorithm and digest is part of the form, so running them together is a
  // mismatch.
  EXPECT_FALSE(fingerprints_match("sha-256AB:CD", ours));
  EXPECT_FALSE(fingerprints_match("", ours));
}

TEST(Dtls, HandshakeThenDatagramsBothWays) {
  Pair p;
  p.handshake();
  ASSERT_TRUE(p.client && *p.client) << (p.client ? p.client->error().message : "no result");
  ASSERT_TRUE(p.server && *p.server) << (p.server ? p.server->error().message : "no result");
  Conn c = **p.client, s = **p.server;
  EXPECT_EQ(c->remote_fingerprint(), p.b.fingerprint());
  EXPECT_EQ(s->remote_fingerprint(), p.a.fingerprint());

  std::vector<Bytes> got_at_server, got_at_client;
  // Sends one datagram and waits for it at the other end before sending the next, so each
  // direction has at most one in flight and order is not put to the test. The closure captures by
  // reference and must outlive the coroutines started from it.
  auto pump = [&](Conn from, Conn to, std::vector<Bytes>& got,
                  std::size_t n) -> asio::awaitable<void> {
    for (std::size_t i = 0; i < n; ++i) {
      // The remainder is taken before the 1 is added, so sizes run from 1 to at most 1200 and fit
      // the 2000-byte buffer: i = 12 gives 1165, i = 13 gives 62.
      Bytes d(1 + i * 97 % 1200, static_cast<std::uint8_t>(i));
      EXPECT_TRUE(co_await from->send(d));
      Bytes buf(2000);
      auto r = co_await to->recv(buf);
      EXPECT_TRUE(r);
      if (!r) co_return;
      buf.resize(*r);
      got.push_back(buf);
    }
  };
  asio::co_spawn(p.io, pump(c, s, got_at_server, 50), asio::detached);
  asio::co_spawn(p.io, pump(s, c, got_at_client, 50), asio::detached);
  p.run_until([&] { return got_at_server.size() == 50 && got_at_client.size() == 50; });
  ASSERT_EQ(got_at_server.size(), 50u);
  for (std::size_t i = 0; i < 50; ++i)
    EXPECT_EQ(got_at_server[i], Bytes(1 + i * 97 % 1200, std::uint8_t(i)));

  // A close alert ends the peer's reads.
  bool ended = false, send_refused = false;
  // `ended` is set last, so once the loop sees it, `send_refused` has its final value too.
  auto close_then_read = [&]() -> asio::awaitable<void> {
    co_await c->close();
    const Bytes one{1};
    send_refused = !co_await c->send(one);
    Bytes buf(100);
    auto r = co_await s->recv(buf);
    ended = !r;
  };
  asio::co_spawn(p.io, close_then_read(), asio::detached);
  p.run_until([&] { return ended; });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(send_refused);
}

TEST(Dtls, AWrongFingerprintFailsTheHandshake) {
  auto other = DtlsCertificate::generate().value();
  Pair p;
  // The first argument is the fingerprint the client demands of its peer, the second the one the
  // server demands. The second half of the test swaps the roles.
  p.handshake(other.fingerprint());
  ASSERT_TRUE(p.client);
  ASSERT_FALSE(*p.client);
  EXPECT_EQ(p.client->error().message,
            "WebRTC DTLS peer certificate does not match the remote fingerprint");
  // The server never gets a connection out of it.
  p.run_until([&] { return p.server.has_value(); }, std::chrono::seconds(2));
  // The server may still have no result after two seconds; only a successful one would be wrong.
  if (p.server) {
    EXPECT_FALSE(*p.server);
  }

  Pair q;
  q.handshake({}, other.fingerprint());
  ASSERT_TRUE(q.server);
  ASSERT_FALSE(*q.server);
  EXPECT_EQ(q.server->error().message,
            "WebRTC DTLS peer certificate does not match the remote fingerprint");
}

TEST(Dtls, SilentPeerTimesOut) {
  Pair p;
  const auto t0 = std::chrono::steady_clock::now();
  p.handshake({}, {}, std::chrono::milliseconds(400), true);
  ASSERT_TRUE(p.client);
  ASSERT_FALSE(*p.client);
  EXPECT_EQ(p.client->error().message, "WebRTC DTLS handshake timed out");
  EXPECT_EQ(p.client->error().kind, jvq_common::ErrorKind::TimedOut);
  // The bound is far above the 400 ms limit, to leave room for a slow machine while still catching
  // a handshake that ignores its time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
}

TEST(Dtls, HandshakeSurvivesLoss) {
  chansctp::LinkImpairment lossy;
  lossy.loss = 0.2;
  // Three seeds give three loss patterns, and the seed is printed on failure so that the pattern
  // can be run again.
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    Pair p(lossy, seed);
    p.handshake({}, {}, std::chrono::seconds(15));
    ASSERT_TRUE(p.client && *p.client)
        << seed << ": " << (p.client ? p.client->error().message : "none");
    ASSERT_TRUE(p.server && *p.server) << seed;
  }
}

TEST(Dtls, CarriesAnSctpAssociation) {
  Pair p;
  p.handshake();
  ASSERT_TRUE(p.client && *p.client && p.server && *p.server);
  std::optional<Bytes> echoed;
  auto side = [&](Conn conn, bool opener) -> asio::awaitable<void> {
    chansctp::SctpAssociationConfig cfg;
    cfg.net_conn = conn;
    cfg.name = opener ? "a" : "b";
    // Both ends send INIT, as both ends of a peer connection do.
    auto assoc = co_await chansctp::start_client_association(cfg);
    EXPECT_TRUE(assoc);
    if (!assoc) co_return;
    auto h = *assoc;
    std::vector<std::uint8_t> buf(200000);
    if (opener) {
      auto st = h->open_stream(1, chansctp::PayloadProtocolIdentifier::Binary).value();
      Bytes msg(60000);
      // Bytes repeat only every 256 positions, so a shifted echo shows up: byte 997 must be 6979
      // mod 256 = 67.
      for (std::size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<std::uint8_t>(i * 7);
      co_await st->write(msg, chansctp::PayloadProtocolIdentifier::Binary);
      auto r = co_await st->read(buf);
      if (r) echoed = Bytes(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->length));
      co_await h->close();
    } else {
      auto st = co_await h->accept_stream();
      if (!st) co_return;
      auto r = co_await st->read(buf);
      if (r)
        co_await st->write(std::span<const std::uint8_t>(buf.data(), r->length),
                           chansctp::PayloadProtocolIdentifier::Binary);
      // Keeps this end up until accepting fails, so that its own close does not cut off the echo
      // on its way back.
      while (co_await h->accept_stream()) {}
      co_await h->close();
    }
  };
  asio::co_spawn(p.io, side(**p.client, true), asio::detached);
  asio::co_spawn(p.io, side(**p.server, false), asio::detached);
  p.run_until([&] { return echoed.has_value(); });
  ASSERT_TRUE(echoed);
  ASSERT_EQ(echoed->size(), 60000u);
  for (std::size_t i = 0; i < echoed->size(); i += 997)
    EXPECT_EQ((*echoed)[i], static_cast<std::uint8_t>(i * 7));
}

}  // namespace
}  // namespace jvq_webrtc
