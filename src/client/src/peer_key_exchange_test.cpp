// The client's half of the peer key exchange against the device double over loopback
// TCP (vouched by the rendezvous double's key), and over a scripted WebRTC stand-in.
#include "client/peer_key_exchange.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <deque>
#include <thread>

#include "rendezvous_api/rendezvous_stream.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "client/webrtc_glue.hpp"
#include "jvq_common/webrtc/endpoint.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/stream_pair.hpp"
#include "testing/testing.hpp"

namespace client {
namespace {

using namespace std::chrono_literals;
using quillon_testing::DeviceDouble;
using quillon_testing::DeviceIdentity;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;
using Mode = DeviceIdentity::Mode;
using Bytes = std::vector<std::uint8_t>;

class PeerKeyExchange : public ::testing::Test {
 protected:
  void SetUp() override { jvq_common::log::install_sink(logs, true); }
  void TearDown() override { jvq_common::log::install_sink(nullptr, true); }
  jvq_common::ConnStream connect(const DeviceDouble& d) {
    auto s = run_async(io, jvq_common::connect_framed_tcp(d.address(), {}, 5000));
    if (!s) throw std::runtime_error(s.error().message);
    return std::move(*s);
  }
  Bytes vouch(const DeviceDouble& d, const std::string& id = "") {
    const auto& pk = d.identity().sign_pk;
    return server.vouch(id.empty() ? d.id() : id, pk);
  }
  jvq_common::Result<std::optional<SigningKey>> exchange(
      jvq_common::ConnStream& s, const std::string& id, const Bytes& vouched, std::string key,
      PeerKeyExchangeLimits limits = {3000, 3000}) {
    return run_async(io, secure_peer_connection(id, vouched, std::move(key), s, limits));
  }
  bool logged_invalid_server_key() const {
    for (const auto& e : logs->entries())
      if (e.level == jvq_common::log::Level::Error &&
          e.message == "Handshake failed: invalid public key from rendezvous server")
        return true;
    return false;
  }
  boost::asio::io_context io;
  RendezvousServer server;
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
};

TEST_F(PeerKeyExchange, VerifiedDeviceGetsASealedKeyAndTheStreamIsEncrypted) {
  for (std::uint32_t offered : {0u, 1u, 3u}) {
    DeviceDouble device(DeviceDouble::with([&](auto& o) { o.offered_version = offered; }));
    auto s = connect(device);
    auto r = exchange(s, device.id(), vouch(device), server.public_key());
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_TRUE(*r);
    EXPECT_EQ(**r, device.identity().sign_pk);
    EXPECT_TRUE(s.stream_key()->has_value());
    // The next frame is sealed with the installed key: the device opens it and echoes it.
    jvq_common::PeerMessage m;
    m.set_number(42);
    ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(s, m)));
    auto back =
        run_async(io, jvq_common::next_peer_message(s, jvq_common::deadline_after_ms(3000)));
    ASSERT_TRUE(back && *back) << offered;
    EXPECT_EQ(**back, m);
    auto conns = device.connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_TRUE(conns[0].keyed);
    EXPECT_EQ(conns[0].chosen_version, offered == 0 ? 0u : 1u);
  }
}

TEST_F(PeerKeyExchange, NoUsableVouchedKeySendsTheEmptyMessageAndStaysPlain) {
  DeviceDouble device;
  const struct {
    const char* name;
    Bytes vouched;
    std::string key;
    bool logged;
  } cases[] = {
      {"no vouched key", {}, server.public_key(), false},
      {"vouched for another id", vouch(device, "999"), server.public_key(), true},
      {"empty key text is the build's key", vouch(device), "", true},
      {"31-byte server key", vouch(device), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==", true},
      {"33-byte server key", vouch(device), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", true},
      {"not Base64", vouch(device), "not a key!", true},
      {"broken vouch", Bytes{1, 2, 3}, server.public_key(), true},
  };
  for (const auto& c : cases) {
    logs->clear();
    auto s = connect(device);
    auto r = exchange(s, device.id(), c.vouched, c.key);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_FALSE(*r) << c.name;
    EXPECT_FALSE(s.stream_key()->has_value()) << c.name;
    EXPECT_EQ(logged_invalid_server_key(), c.logged) << c.name;
  }
  ASSERT_TRUE(
      quillon_testing::wait_until([&] { return device.connections().size() == std::size(cases); }));
  ASSERT_TRUE(quillon_testing::wait_until([&] {
    for (const auto& c : device.connections())
      if (!c.empty_reply) return false;
    return true;
  }));
}

TEST_F(PeerKeyExchange, EveryFailedProofEndsTheExchangeWithItsReasonAndSendsNothing) {
  const struct {
    Mode mode;
    std::string error;
  } cases[] = {
      {Mode::WrongSigner, "Handshake failed: sign failure"},
      {Mode::WrongId, "Handshake failed: sign failure"},
      {Mode::ShortKey, "Handshake failed: sign failure"},
      {Mode::Malformed, "Handshake failed: invalid message format"},
      {Mode::EmptyMessage, "Handshake failed: invalid message type"},
      {Mode::Close, "Reset by the peer"},
  };
  for (const auto& c : cases) {
    DeviceDouble device(DeviceDouble::with([&](auto& o) { o.mode = c.mode; }));
    auto s = connect(device);
    auto r = exchange(s, device.id(), vouch(device), server.public_key());
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_FALSE(s.stream_key()->has_value());
    std::this_thread::sleep_for(50ms);
    for (const auto& conn : device.connections()) EXPECT_FALSE(conn.replied) << c.error;
  }
}

// The device's first frame comes before any key: one over the pre-key bound ends the
// stream before it is read whole, even when it carries a good identity.
TEST_F(PeerKeyExchange, AFirstFrameOverThePreKeyBoundEndsTheExchange) {
  DeviceIdentity dev;
  const std::string id = "123456789";
  for (std::size_t size : {jvq_common::kPreKeyMaxFrameLen, jvq_common::kPreKeyMaxFrameLen + 1}) {
    SCOPED_TRACE(size);
    // The signed identity, then an unknown bytes field (number 40) that fills it up.
    Bytes frame = *dev.first_frame(Mode::Normal, id, 1, "");
    const std::size_t pad = size - frame.size() - 2 - 3;
    frame.insert(frame.end(), {0xC2, 0x02, static_cast<std::uint8_t>(0x80 | (pad & 0x7F)),
                               static_cast<std::uint8_t>(0x80 | ((pad >> 7) & 0x7F)),
                               static_cast<std::uint8_t>(pad >> 14)});
    frame.resize(size, 'p');
    ASSERT_TRUE(jvq_common::peer_message_parse(frame));
    boost::asio::ip::tcp::acceptor acceptor(io);
    auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
    ASSERT_TRUE(pair) << pair.error().message;
    auto device_side = quillon_testing::framed(std::move(pair->server));
    ASSERT_TRUE(run_async(io, jvq_common::stream_send_bytes(device_side, frame)));
    auto r = exchange(pair->client, id, server.vouch(id, dev.sign_pk), server.public_key());
    if (size == jvq_common::kPreKeyMaxFrameLen) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_TRUE(*r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "Too big packet");
    }
  }
}

TEST_F(PeerKeyExchange, SilentDeviceTimesOutWithinTheLimit) {
  DeviceDouble device(DeviceDouble::with([](auto& o) { o.mode = Mode::Silence; }));
  auto s = connect(device);
  const auto start = std::chrono::steady_clock::now();
  auto r = exchange(s, device.id(), vouch(device), server.public_key(), {300, 300});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deadline has elapsed");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 280ms);
  EXPECT_FALSE(device.connections().at(0).replied);
}

TEST_F(PeerKeyExchange, DelayProbesAreEchoedOnlyWhenAsked) {
  DeviceDouble device(DeviceDouble::with([](auto& o) { o.send_probes = true; }));
  auto s = connect(device);
  ASSERT_TRUE(exchange(s, device.id(), vouch(device), server.public_key()));
  for (int i = 0; i < 2; ++i) {
    auto m = run_async(io, jvq_common::next_peer_message(s, jvq_common::deadline_after_ms(3000)));
    ASSERT_TRUE(m && *m && (*m)->delay_probe());
    run_async(io, jvq_common::echo_delay_probe(s, *(*m)->delay_probe()));
  }
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] { return !device.connections().at(0).received.empty(); }, 3s));
  std::this_thread::sleep_for(100ms);
  auto got = device.connections().at(0).received;
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].delay_probe());
  const auto& p = *got[0].delay_probe();
  EXPECT_FALSE(p.no_echo);
  EXPECT_EQ(p.stamp, 1234567);
  EXPECT_EQ(p.value_3, 7u);
  EXPECT_EQ(p.value_4, 8u);
  EXPECT_EQ(p.value_5, 9u);
}

// A WebRTC carrier whose device side is scripted: it hands out the queued frames and
// records what the client sends.
class ScriptedWebRtc : public jvq_common::WebRtcStream {
 public:
  struct Shared {
    std::deque<Bytes> incoming;
    std::vector<Bytes> sent;
    std::optional<std::string> fingerprint;
    bool secured = false;
  };
  explicit ScriptedWebRtc(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  boost::asio::awaitable<jvq_common::Result<jvq_common::Frame>> recv_reassemble() override {
    if (s_->incoming.empty()) co_return jvq_common::Frame{};
    Bytes b = std::move(s_->incoming.front());
    s_->incoming.pop_front();
    co_return jvq_common::Frame(jvq_common::ByteBuf(std::span<const std::uint8_t>(b)));
  }
  boost::asio::awaitable<jvq_common::Result<void>> send_gated(
      jvq_common::ByteBuf payload) override {
    s_->sent.emplace_back(payload.data(), payload.data() + payload.size());
    co_return jvq_common::Result<void>{};
  }
  void mark_secured() override { s_->secured = true; }
  void close_async() noexcept override {}
  boost::asio::awaitable<std::optional<std::string>> remote_dtls_fingerprint() override {
    co_return s_->fingerprint;
  }

 private:
  std::shared_ptr<Shared> s_;
};

TEST_F(PeerKeyExchange, WebRtcIdentityMustBeBoundToTheDtlsFingerprint) {
  DeviceIdentity dev;
  const std::string id = "123456789";
  const std::string fp = "sha-256 AB:CD:EF";
  const Bytes vouched = server.vouch(id, dev.sign_pk);
  const struct {
    const char* name;
    std::optional<Bytes> first;
    std::optional<std::string> remote;
    std::optional<std::string> error;  // none: secured
    Bytes vouched_key;
  } cases[] = {
      {"bound", dev.first_frame(Mode::Normal, id, 1, fp), fp, std::nullopt, vouched},
      {"no vouched key", std::nullopt, std::nullopt, std::nullopt, {}},
      {"letter case differs", dev.first_frame(Mode::Normal, id, 1, fp), "sha-256 ab:cd:ef",
       "WebRTC DTLS fingerprint not bound to peer identity (possible MITM)", vouched},
      {"empty signed fingerprint", dev.first_frame(Mode::Normal, id, 1, ""), fp,
       "WebRTC DTLS fingerprint not bound to peer identity (possible MITM)", vouched},
      {"no remote fingerprint", dev.first_frame(Mode::Normal, id, 1, fp), std::nullopt,
       "WebRTC DTLS fingerprint unavailable", vouched},
      {"empty remote fingerprint", dev.first_frame(Mode::Normal, id, 1, fp), "",
       "WebRTC DTLS fingerprint unavailable", vouched},
      {"other signer", dev.first_frame(Mode::WrongSigner, id, 1, fp), fp,
       "WebRTC peer identity could not be verified (refusing unbound channel)", vouched},
      {"short key", dev.first_frame(Mode::ShortKey, id, 1, fp), fp,
       "WebRTC peer identity could not be verified (refusing unbound channel)", vouched},
      {"other id", dev.first_frame(Mode::WrongId, id, 1, fp), fp,
       "WebRTC handshake id mismatch (possible MITM)", vouched},
      {"malformed", dev.first_frame(Mode::Malformed, id, 1, fp), fp,
       "WebRTC handshake received a malformed message", vouched},
      {"empty message", dev.first_frame(Mode::EmptyMessage, id, 1, fp), fp,
       "WebRTC handshake received an unexpected message type", vouched},
  };
  for (const auto& c : cases) {
    auto shared = std::make_shared<ScriptedWebRtc::Shared>();
    if (c.first) shared->incoming.push_back(*c.first);
    shared->fingerprint = c.remote;
    jvq_common::ConnStream s(std::make_unique<ScriptedWebRtc>(shared));
    auto r = exchange(s, id, c.vouched_key, server.public_key());
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message, *c.error) << c.name;
      EXPECT_TRUE(shared->sent.empty()) << c.name;
      EXPECT_FALSE(shared->secured) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    ASSERT_EQ(shared->sent.size(), 1u) << c.name;
    auto reply = jvq_common::peer_message_parse(shared->sent[0]);
    ASSERT_TRUE(reply);
    if (c.vouched_key.empty()) {
      EXPECT_TRUE(shared->sent[0].empty());
      EXPECT_FALSE(*r);
      continue;
    }
    // Version 0 on WebRTC although 1 was offered: no field 3, no frame key, marked secured.
    ASSERT_TRUE(reply->session_key_reply());
    EXPECT_EQ(reply->session_key_reply()->key_exchange_version, 0u);
    EXPECT_TRUE(dev.open_reply(*reply->session_key_reply()));
    EXPECT_TRUE(shared->secured);
    EXPECT_EQ(**r, dev.sign_pk);
  }
}

// The real stack on loopback. The client offers and a man in the middle answers with a
// certificate of its own, relaying the genuine device's signed identity, which names the
// genuine device's fingerprint. Only what the DTLS handshake verified may bind it.
TEST_F(PeerKeyExchange, WebRtcIdentityIsBoundToTheCertificateDtlsVerified) {
  namespace wr = jvq_common::webrtc;
  jvq_webrtc::set_gather_addresses({"127.0.0.1"});
  DeviceIdentity dev;
  const std::string id = "123456789";
  std::string genuine = "sha-256 ";
  for (int i = 0; i < 32; ++i) genuine += i ? ":5A" : "5A";
  // The answer with its SDP changed by `edit`.
  auto edited = [](const std::string& endpoint, const std::function<std::string(std::string)>& edit) {
    auto d = wr::parse_session_description(wr::webrtc_endpoint_decode(endpoint).value()).value();
    d.sdp = edit(std::move(d.sdp));
    return wr::webrtc_endpoint_encode(d, false).value();
  };
  auto with_session_fingerprint = [&](std::string sdp) {
    const std::string at = "t=0 0\r\n";
    return sdp.insert(sdp.find(at) + at.size(), "a=fingerprint:" + genuine + "\r\n");
  };
  auto relabelled = [&](const std::string& own) {
    return [&genuine, own](std::string sdp) {
      return sdp.replace(sdp.find(own), own.size(), genuine);
    };
  };
  enum class Answer { Own, GenuineAtSessionLevel, GenuineAfterTheHandshake };
  const struct {
    const char* name;
    Answer answer;
    bool signs_genuine;  // else the identity names the answerer's own certificate
    std::string outcome;
  } cases[] = {
      {"bound to the verified certificate", Answer::Own, false, "secured"},
      {"genuine fingerprint at session level", Answer::GenuineAtSessionLevel, true,
       "SDP session and media fingerprints differ"},
      {"genuine fingerprint in a description after the handshake",
       Answer::GenuineAfterTheHandshake, true,
       "WebRTC DTLS fingerprint not bound to peer identity (possible MITM)"},
  };
  auto carry = [&](jvq_common::WebRtcStream& from, jvq_common::WebRtcStream& to) {
    for (;;) {
      auto c = from.next_local_candidate();
      if (!c.candidate) return c.ended;
      (void)run_async(io, to.add_remote_candidate(*c.candidate));
    }
  };
  auto setup = [&](const std::string& endpoint) {
    auto h =
        run_async(io, jvq_webrtc::webrtc_stream_setup(
                          endpoint, jvq_common::WebRtcPolicy{"stun:127.0.0.1:9"}, 0, false, false));
    if (!h) throw std::runtime_error(h.error().message);
    return std::shared_ptr<jvq_webrtc::RtcStream>(h->keep());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto offer = setup("");
    auto mitm = setup(offer->local_endpoint());
    const std::string own = mitm->peer_connection().local_fingerprint();
    std::string outcome = [&]() -> std::string {
      const std::string answer = c.answer == Answer::GenuineAtSessionLevel
                                     ? edited(mitm->local_endpoint(), with_session_fingerprint)
                                     : mitm->local_endpoint();
      if (auto r = run_async(io, offer->set_remote_description(answer)); !r)
        return r.error().message;
      // Both directions are carried on every round, the second even when the first is done.
      if (!quillon_testing::wait_until([&] {
            const bool to_mitm = carry(*offer, *mitm);
            const bool to_offer = carry(*mitm, *offer);
            return to_mitm && to_offer;
          }))
        return "gathering did not end";
      for (const auto& side : {offer, mitm})
        if (auto up = run_async(io, wait_connected(side, 10000)); !up) return up.error().message;
      if (c.answer == Answer::GenuineAfterTheHandshake) {
        auto r = run_async(io, offer->set_remote_description(
                                   edited(mitm->local_endpoint(), relabelled(own))));
        if (!r) return r.error().message;
      }
      const Bytes frame = *dev.first_frame(Mode::Normal, id, 1, c.signs_genuine ? genuine : own);
      if (auto sent = run_async(io, mitm->send_gated(jvq_common::ByteBuf(
                                        std::span<const std::uint8_t>(frame))));
          !sent)
        return sent.error().message;
      jvq_common::ConnStream s(offer->clone());
      auto r = exchange(s, id, server.vouch(id, dev.sign_pk), server.public_key());
      if (!r) return r.error().message;
      return offer->secured() ? "secured" : "not secured";
    }();
    EXPECT_EQ(outcome, c.outcome);
    if (outcome != "secured") {
      EXPECT_FALSE(offer->secured());
    }
    offer->close_async();
    mitm->close_async();
  }
}

}  // namespace
}  // namespace client
