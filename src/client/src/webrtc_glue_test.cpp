// Signalling helpers and the ICE bridge against a fake peer connection; the bridge's
// rendezvous connection is a real loopback pair whose far end the test plays.
#include "client/webrtc_glue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>

#include "jvq_common/log.hpp"
#include "jvq_common/message_stream.hpp"
#include "jvq_common/rendezvous_message.hpp"
#include "testing/stream_pair.hpp"

namespace client {
namespace {

namespace asio = boost::asio;
using jvq_common::Result;
using quillon_testing::run_async;

class FakePeer : public WebRtcPeer {
 public:
  explicit FakePeer(asio::io_context& io) : gate(io, asio::steady_timer::time_point::max()) {}
  bool relay_only() const override { return relay; }
  asio::awaitable<Result<void>> set_remote_description(jvq_common::webrtc::SessionDescription d) override {
    descriptions.push_back(d);
    co_return Result<void>{};
  }
  asio::awaitable<Result<void>> add_remote_candidate(IceCandidateInit c) override {
    remote.push_back(c);
    if (c.candidate == "refuse") co_return jvq_common::fail("refused by the stack");
    co_return Result<void>{};
  }
  std::optional<std::string> next_local_candidate(bool& closed) override {
    closed = local_closed && local.empty();
    if (local.empty()) return std::nullopt;
    auto c = local.front();
    local.pop_front();
    return c;
  }
  asio::awaitable<Result<void>> wait_send_gate() override {
    boost::system::error_code ec;
    co_await gate.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!open) co_return jvq_common::fail("WebRTC connection closed: gone");
    co_return Result<void>{};
  }
  std::optional<std::string> selected_pair() const override { return pair; }

  bool relay = false;
  bool open = false;
  bool local_closed = false;
  asio::steady_timer gate;
  std::deque<std::string> local;
  std::optional<std::string> pair;
  std::vector<jvq_common::webrtc::SessionDescription> descriptions;
  std::vector<IceCandidateInit> remote;
};

TEST(IceCandidateJson, Forms) {
  auto full = parse_ice_candidate_init(
      R"({"candidate":"candidate:1 1 udp 1 10.0.0.1 5000 typ host","sdpMid":"0","sdpMLineIndex":0,"usernameFragment":null})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->sdp_mid, "0");
  EXPECT_EQ(full->sdp_mline_index, 0);
  EXPECT_FALSE(full->username_fragment);
  for (const char* bad : {"", "nope", "[]", "{}", R"({"candidate":5})", R"({"candidate":"c","sdpMid":1})",
                          R"({"candidate":"c","sdpMLineIndex":-1})", R"({"candidate":"c","sdpMLineIndex":65536})",
                          R"({"candidate":"c","usernameFragment":[]})"})
    EXPECT_FALSE(parse_ice_candidate_init(bad)) << bad;
}

TEST(WebRtcSignalling, AnswerCandidatesAndTheWait) {
  asio::io_context io;
  FakePeer peer(io);
  jvq_common::webrtc::SessionDescription answer{jvq_common::webrtc::SdpType::Answer, "v=0\r\n"};
  auto text = jvq_common::webrtc::webrtc_endpoint_encode(answer, false);
  ASSERT_TRUE(text);
  ASSERT_TRUE(run_async(io, set_remote_sdp(peer, *text)));
  ASSERT_EQ(peer.descriptions.size(), 1u);
  EXPECT_EQ(peer.descriptions[0], answer);
  auto bad = run_async(io, set_remote_sdp(peer, "http://nope"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Invalid WebRTC endpoint format");
  EXPECT_EQ(peer.descriptions.size(), 1u);

  EXPECT_TRUE(run_async(io, add_remote_ice_candidate(peer, "")));
  EXPECT_TRUE(peer.remote.empty());
  EXPECT_FALSE(run_async(io, add_remote_ice_candidate(peer, R"({"sdpMid":"0"})")));
  EXPECT_TRUE(peer.remote.empty());

  auto timed_out = run_async(io, wait_connected(peer, 100));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "WebRTC wait_connected timeout");
  asio::steady_timer opener(io, std::chrono::milliseconds(50));
  opener.async_wait([&](auto) {
    peer.open = true;
    peer.gate.cancel();
  });
  EXPECT_TRUE(run_async(io, wait_connected(peer, 5000)));
}

TEST(WebRtcPath, Classes) {
  asio::io_context io;
  FakePeer peer(io);
  EXPECT_EQ(webrtc_is_relayed(peer), PathClass::Undetermined);
  peer.pair = "(local) candidate:1 1 udp 1 10.0.0.1 5000 typ host <-> (remote) candidate:2 1 udp 1 1.2.3.4 3478 typ relay";
  EXPECT_EQ(webrtc_is_relayed(peer), PathClass::Relayed);
  peer.pair = "(local) c typ srflx <-> (remote) c typ srflx";
  EXPECT_EQ(webrtc_is_relayed(peer), PathClass::Direct);
  peer.pair = "(local) c typ relayed-ish <-> (remote) c typ host";
  EXPECT_EQ(webrtc_is_relayed(peer), PathClass::Direct);
  peer.relay = true;
  peer.pair.reset();
  EXPECT_EQ(webrtc_is_relayed(peer), PathClass::Relayed);
}

class IceBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    jvq_common::log::install_sink(logs, true);
    auto p = quillon_testing::connect_loopback_pair(io, acceptor);
    ASSERT_TRUE(p) << p.error().message;
    client.emplace(std::move(p->client));
    server.emplace(quillon_testing::framed(std::move(p->server)));
  }
  void TearDown() override { jvq_common::log::install_sink(nullptr, true); }
  // Candidate texts the far end received within `ms`.
  std::vector<std::string> receive_for(int ms) {
    std::vector<std::string> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true) {
      auto f = run_async(io, jvq_common::stream_next_budgeted(*server, until));
      if (!f || !*f) break;
      auto m = jvq_common::rendezvous_message_parse(std::span<const std::uint8_t>((**f).data(), (**f).size()));
      if (m && m->ice_candidate()) {
        EXPECT_EQ(m->ice_candidate()->session_key, "key-1");
        EXPECT_EQ(m->ice_candidate()->id, "123456789");
        got.push_back(m->ice_candidate()->candidate);
      }
    }
    return got;
  }
  void push(const std::string& key, const std::string& candidate) {
    jvq_common::RendezvousMessage m;
    m.mutable_ice_candidate().session_key = key;
    m.mutable_ice_candidate().candidate = candidate;
    ASSERT_TRUE(run_async(io, jvq_common::stream_send_msg(*server, m)));
  }
  asio::io_context io;
  jvq_common::tcp::acceptor acceptor{io};
  std::optional<jvq_common::ConnStream> client, server;
  std::shared_ptr<jvq_common::log::MemorySink> logs = std::make_shared<jvq_common::log::MemorySink>();
  IceBridgeLimits quick{std::chrono::milliseconds(3000), std::chrono::milliseconds(50), std::chrono::milliseconds(10)};
};

TEST_F(IceBridge, CandidatesGoTwiceAndComeInForThisSessionOnly) {
  auto peer = std::make_shared<FakePeer>(io);
  peer->local = {R"({"candidate":"a"})", R"({"candidate":"b"})"};
  auto stop = spawn_ice_bridge(io.get_executor(), "123456789", "key-1", std::move(*client), peer, quick);
  auto got = receive_for(600);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{R"({"candidate":"a"})", R"({"candidate":"a"})", R"({"candidate":"b"})",
                                           R"({"candidate":"b"})"}));
  push("other-key", R"({"candidate":"x"})");
  push("key-1", "");
  push("key-1", R"({"candidate":"y"})");
  push("key-1", R"({"candidate":"refuse"})");
  push("key-1", "not json");
  push("key-1", R"({"candidate":"z"})");
  for (int i = 0; i < 200 && peer->remote.size() < 3; ++i) io.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(peer->remote.size(), 3u);
  EXPECT_EQ(peer->remote[0].candidate, "y");
  EXPECT_EQ(peer->remote[2].candidate, "z");
  // Two failures in a row: one warning (the first one), the next is counted.
  int warnings = 0;
  for (const auto& e : logs->entries())
    if (e.message.starts_with("failed to add ")) ++warnings;
  EXPECT_LE(warnings, 1);
  stop.fire();
}

TEST_F(IceBridge, EndsWhenTheStopIsDroppedOrTheConnectionCloses) {
  auto peer = std::make_shared<FakePeer>(io);
  {
    auto stop = spawn_ice_bridge(io.get_executor(), "123456789", "key-1", std::move(*client), peer, quick);
  }
  io.run_for(std::chrono::milliseconds(200));
  // The bridge released its end: the far end reads the end of the stream.
  auto f = run_async(io, jvq_common::stream_next_budgeted(*server, std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
}

TEST_F(IceBridge, ConnectionEndIsSilent) {
  auto peer = std::make_shared<FakePeer>(io);
  auto stop = spawn_ice_bridge(io.get_executor(), "123456789", "key-1", std::move(*client), peer, quick);
  server.reset();
  io.run_for(std::chrono::milliseconds(300));
  for (const auto& e : logs->entries()) EXPECT_EQ(e.message.find("ICE"), std::string::npos) << e.message;
}

}  // namespace
}  // namespace client
