#include "jvq_webrtc/webrtc_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <thread>

#include "chansctp/association.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/webrtc/endpoint.hpp"
#include "stream_pair_fixture.hpp"

namespace jvq_webrtc {
namespace {

using namespace test_support;

TEST_F(StreamPair, FramesOfEverySizeCrossBothWays) {
  connect_pair();
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{60000}, std::size_t{60001},
                        std::size_t{120000}, std::size_t{1} << 20}) {
    Bytes frame(n);
    for (std::size_t i = 0; i < n; ++i) frame[i] = static_cast<std::uint8_t>(i * 7 + n);
    ASSERT_TRUE(send(*offer, frame)) << n;
    auto got = receive(*answer);
    ASSERT_TRUE(got) << n << ": " << got.error().message;
    ASSERT_TRUE(*got) << n;
    EXPECT_EQ(**got, frame) << n;
    ASSERT_TRUE(send(*answer, frame)) << n;
    got = receive(*offer);
    ASSERT_TRUE(got && *got) << n;
    EXPECT_EQ(**got, frame) << n;
  }
  auto pair = run(offer->selected_candidate_pair());
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->local_type, "host");
  EXPECT_EQ(pair->remote_type, "host");
}

TEST_F(StreamPair, FingerprintsBindTheDescriptions) {
  offer = setup("", false);
  auto before = run(offer->dtls_fingerprint(jvq_common::DescriptionSide::Remote));
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().message, "PeerConnection description is not set");
  auto local = run(offer->dtls_fingerprint(jvq_common::DescriptionSide::Local));
  ASSERT_TRUE(local);
  EXPECT_EQ(*local, offer->fingerprint());
  answer = setup(offer->local_endpoint(), false);
  EXPECT_EQ(answer->fingerprint(), offer->fingerprint());  // the answerer keys by the remote offer
  ASSERT_TRUE(run(offer->set_remote_description(answer->local_endpoint())));
  auto remote = run(offer->dtls_fingerprint(jvq_common::DescriptionSide::Remote));
  ASSERT_TRUE(remote);
  EXPECT_EQ(*remote, *run(answer->dtls_fingerprint(jvq_common::DescriptionSide::Local)));
  // What binds an identity is the fingerprint the DTLS handshake verified: none before it.
  EXPECT_EQ(run(offer->remote_dtls_fingerprint()), std::nullopt);
  ASSERT_TRUE(wait_open());
  EXPECT_EQ(run(offer->remote_dtls_fingerprint()), *remote);
  EXPECT_EQ(run(answer->remote_dtls_fingerprint()), offer->fingerprint());
}

TEST_F(StreamPair, RepeatedOfferReusesTheCachedAnswer) {
  jvq_common::log::install_sink(sink, true);
  offer = setup("", false);
  answer = setup(offer->local_endpoint(), false);
  auto again = setup(offer->local_endpoint(), false);
  EXPECT_EQ(again->local_endpoint(), answer->local_endpoint());
  EXPECT_EQ(&again->peer_connection(), &answer->peer_connection());
  EXPECT_TRUE(sink->contains("Start webrtc with cached peer"));
  // One whose connection reached "disconnected" is not reused, though still cached.
  answer->shared()->peer_disconnected.store(true);
  sink->clear();
  auto fresh = setup(offer->local_endpoint(), false);
  EXPECT_NE(&fresh->peer_connection(), &answer->peer_connection());
  EXPECT_TRUE(sink->contains("Ignoring cached webrtc peer (relay_only false, wanted false)"));
  EXPECT_FALSE(sink->contains("Start webrtc with cached peer"));
  // Another relay choice does not reuse it and replaces the entry.
  auto relayed = setup(offer->local_endpoint(), true);
  EXPECT_NE(&relayed->peer_connection(), &fresh->peer_connection());
  EXPECT_TRUE(sink->contains("Ignoring cached webrtc peer (relay_only false, wanted true)"));
  jvq_common::log::install_sink(nullptr, true);
  fresh->close_async();
  relayed->close_async();
}

// Remote candidates arrive from the rendezvous connection, as many as a peer likes: the
// agent gets the first 64 of a session, whatever their fate there, and no more.
TEST_F(StreamPair, RemoteCandidatesPastTheCapAreDroppedWithOneLine) {
  jvq_common::log::install_sink(sink, true);
  offer = setup("", false);
  answer = setup(offer->local_endpoint(), false);
  ASSERT_TRUE(run(offer->set_remote_description(answer->local_endpoint())));
  const std::string line = "WebRTC peer sent more than 64 ICE candidates; the rest are dropped";
  auto json = [](const std::string& c) {
    return candidate_init_json({c, std::string("0"), 0, std::nullopt});
  };
  const std::string refused = json("candidate:garbage");
  auto r = run(offer->add_remote_candidate(refused));
  ASSERT_FALSE(r);  // the agent's own refusal, counted all the same
  EXPECT_EQ(r.error().message, "WebRTC ICE candidate not understood");
  for (int i = 1; i < 64; ++i) {
    ASSERT_TRUE(run(offer->add_remote_candidate(json(
        "candidate:" + std::to_string(i) + " 1 udp 2122260223 127.0.0.1 " +
        std::to_string(40000 + i) + " typ host"))))
        << i;
  }
  EXPECT_FALSE(sink->contains(line));
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(run(offer->add_remote_candidate(refused))) << i;
  std::size_t lines = 0;
  for (const auto& e : sink->entries())
    if (e.message == line) {
      ++lines;
      EXPECT_EQ(e.level, jvq_common::log::Level::Warn);
    }
  EXPECT_EQ(lines, 1u);
  // Another session counts from zero.
  auto other = setup("", false);
  auto other_answer = setup(other->local_endpoint(), false);
  ASSERT_TRUE(run(other->set_remote_description(other_answer->local_endpoint())));
  EXPECT_FALSE(run(other->add_remote_candidate(refused)));
  jvq_common::log::install_sink(nullptr, true);
  other->close_async();
  other_answer->close_async();
}

TEST_F(StreamPair, FarSideCloseEndsTheStreamAndEmptiesTheCache) {
  connect_pair();
  EXPECT_GE(peer_cache_size(), 2u);
  answer->close_async();
  auto got = receive(*offer);
  EXPECT_TRUE(!got || !*got);  // end of stream or the closed connection
  // The end starts the close of our side too; the state follows.
  EXPECT_TRUE(wait_for([&] {
    return offer->shared()->frames->channel_state->get().kind == ChannelState::Kind::Closed;
  }));
  auto gate = run(offer->wait_send_gate());
  ASSERT_FALSE(gate);
  EXPECT_TRUE(gate.error().message.starts_with("WebRTC connection closed: "))
      << gate.error().message;
  EXPECT_TRUE(wait_for([&] { return peer_cache_size() == 0; }));
}

TEST_F(StreamPair, AbandonedHandoffClosesItsPeer) {
  // A handoff that reached its caller is kept: dropping the handle leaves the peer open.
  std::shared_ptr<StreamShared> kept;
  {
    auto h = rt.block_on(
        webrtc_stream_setup("", jvq_common::WebRtcPolicy{kLoopbackIce}, 0, false, false));
    ASSERT_TRUE(h && *h);
    kept = h->shared();
    auto stream = h->keep();
  }
  // One the caller gave up on never was: its peer closes.
  std::shared_ptr<StreamShared> abandoned;
  {
    auto h = rt.block_on(
        webrtc_stream_setup("", jvq_common::WebRtcPolicy{kLoopbackIce}, 0, false, false));
    ASSERT_TRUE(h && *h);
    abandoned = h->shared();
  }
  EXPECT_TRUE(wait_for([&] { return abandoned->pc->state() == PeerState::Closed; }));
  EXPECT_NE(kept->pc->state(), PeerState::Closed);
  RtcStream(kept).close_async();
}

// The association's congestion control is the caller's policy; the library reads no
// settings.
TEST_F(StreamPair, TheCallersPolicyDecidesCongestionControl) {
  for (bool on : {true, false, true}) {
    auto h = rt.block_on(
        webrtc_stream_setup("", jvq_common::WebRtcPolicy{kLoopbackIce, on}, 0, false, false));
    ASSERT_TRUE(h && *h);
    EXPECT_EQ(chansctp::WEBRTC_CONGESTION_CONTROL_OFF.load(), !on);
  }
  chansctp::WEBRTC_CONGESTION_CONTROL_OFF.store(true);
  EXPECT_TRUE(wait_for([&] { return peer_cache_size() == 0; }));
}

TEST_F(StreamPair, BadEndpointsFailBeforeAnyPeer) {
  const std::size_t before = peer_cache_size();
  const struct {
    std::string endpoint;
    std::string error;
  } cases[] = {
      {"webrtc://" + base64("{\"type\":\"offer\"}"), ""},
      {"webrtc://" + base64("{\"type\":\"offer\",\"sdp\":\"v=0\\r\\n\"}"),
       "SDP fingerprint attribute not found"},
      {"http://x", "Invalid WebRTC endpoint format"},
      {"webrtc://!!!", "Failed to decode Base64 SDP"},
  };
  for (const auto& c : cases) {
    auto r = rt.block_on(
        webrtc_stream_setup(c.endpoint, jvq_common::WebRtcPolicy{kLoopbackIce}, 0, false, false));
    ASSERT_FALSE(r) << c.endpoint;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().message, c.error) << c.endpoint;
    }
  }
  EXPECT_EQ(peer_cache_size(), before);
}

TEST_F(StreamPair, SendGateTimesOutAgainstAPeerThatNeverAnswers) {
  offer = setup("", false, 300);
  Bytes frame(10, 1);
  auto r = run(offer->send_gated(jvq_common::ByteBuf(frame)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WebRTC connect timeout");
}

TEST(CandidateInit, NestingBeyondTheReadersLimitIsRefused) {
  auto with_extra = [](int levels) {
    return R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host","x":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(parse_candidate_init(with_extra(126)));
  auto deep = parse_candidate_init(with_extra(127));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "ICE candidate is not valid JSON");
}

TEST_F(StreamPair, CandidatesTravelAsCandidateInitJson) {
  offer = setup("", false);
  std::optional<std::string> c;
  wait_for([&] {
    c = offer->next_local_candidate().candidate;
    return c.has_value();
  });
  ASSERT_TRUE(c);
  auto init = parse_candidate_init(*c);
  ASSERT_TRUE(init) << *c;
  EXPECT_TRUE(init->candidate.starts_with("candidate:")) << *c;
  EXPECT_EQ(init->sdp_mline_index, 0);
  EXPECT_TRUE(c->starts_with("{\"candidate\":")) << *c;
  EXPECT_LT(c->find("sdpMid"), c->find("sdpMLineIndex"));
  EXPECT_LT(c->find("sdpMLineIndex"), c->find("usernameFragment"));
  for (const char* bad : {"", "{}", "[1]", "{\"candidate\":5}",
                          "{\"candidate\":\"x\",\"sdpMLineIndex\":70000}", "nope"})
    EXPECT_FALSE(parse_candidate_init(bad)) << bad;
  EXPECT_TRUE(run(offer->add_remote_candidate("")));  // empty: nothing to add
}

}  // namespace
}  // namespace jvq_webrtc
