// Signalling helpers and the ICE bridge against a fake WebRTC carrier; the bridge's
// rendezvous connection is a real loopback pair whose far end the test plays.
#include "client/webrtc_glue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>

#include "jvq_common/base/log.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "testing/stream_pair.hpp"

namespace client {
namespace {

namespace asio = boost::asio;
using jvq_common::Result;
using quillon_testing::run_async;

// A carrier whose data channel opens when the test says, with scripted candidates and pair.
class FakeStream : public jvq_common::WebRtcStream {
 public:
  explicit FakeStream(asio::io_context& io) : gate(io, asio::steady_timer::time_point::max()) {}
  asio::awaitable<Result<jvq_common::Frame>> recv_reassemble() override {
    co_return jvq_common::Frame{};
  }
  asio::awaitable<Result<void>> send_gated(jvq_common::ByteBuf) override {
    co_return Result<void>{};
  }
  void mark_secured() override {}
  void close_async() noexcept override {}
  bool relay_only() const override { return relay; }
  asio::awaitable<Result<void>> add_remote_candidate(std::string c) override {
    remote.push_back(c);
    if (c == R"({"candidate":"refuse"})") co_return jvq_common::fail("refused by the stack");
    co_return Result<void>{};
  }
  jvq_common::LocalCandidatePoll next_local_candidate() override {
    if (local.empty()) return {std::nullopt, local_closed};
    auto c = local.front();
    local.pop_front();
    return {c, false};
  }
  asio::awaitable<Result<void>> wait_send_gate() override {
    // An open gate lets the waiter through, however late it comes.
    if (open) co_return Result<void>{};
    boost::system::error_code ec;
    co_await gate.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!open) co_return jvq_common::fail("WebRTC connection closed: gone");
    co_return Result<void>{};
  }
  asio::awaitable<std::optional<jvq_common::WebRtcCandidatePair>> selected_candidate_pair()
      override {
    co_return pair;
  }

  bool relay = false;
  bool open = false;
  bool local_closed = false;
  asio::steady_timer gate;
  std::deque<std::string> local;
  std::optional<jvq_common::WebRtcCandidatePair> pair;
  std::vector<std::string> remote;
};

TEST(WebRtcSignalling, EmptyCandidateAndTheWait) {
  asio::io_context io;
  auto peer = std::make_shared<FakeStream>(io);
  EXPECT_TRUE(run_async(io, add_remote_ice_candidate(*peer, "")));
  EXPECT_TRUE(peer->remote.empty());

  auto timed_out = run_async(io, wait_connected(peer, 100));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "WebRTC wait_connected timeout");
  asio::steady_timer opener(io, std::chrono::milliseconds(50));
  opener.async_wait([&](auto) {
    peer->open = true;
    peer->gate.cancel();
  });
  EXPECT_TRUE(run_async(io, wait_connected(peer, 5000)));
}

TEST(WebRtcPath, Classes) {
  asio::io_context io;
  FakeStream peer(io);
  struct Case {
    const char* local;
    const char* remote;
    PathClass want;
  };
  EXPECT_EQ(run_async(io, webrtc_is_relayed(peer)), PathClass::Undetermined);
  for (const Case& c : {Case{"candidate:1 1 udp 1 10.0.0.1 5000 typ host",
                             "candidate:2 1 udp 1 1.2.3.4 3478 typ relay", PathClass::Relayed},
                        Case{"c typ srflx", "c typ srflx", PathClass::Direct},
                        Case{"c typ relayed-ish", "c typ host", PathClass::Direct}}) {
    peer.pair = jvq_common::WebRtcCandidatePair{c.local, c.remote, "", ""};
    EXPECT_EQ(run_async(io, webrtc_is_relayed(peer)), c.want) << c.local << " / " << c.remote;
  }
  peer.relay = true;
  peer.pair.reset();
  EXPECT_EQ(run_async(io, webrtc_is_relayed(peer)), PathClass::Relayed);
  EXPECT_EQ(pair_text({"a typ host", "b typ relay", "host", "relay"}),
            "(local) a typ host <-> (remote) b typ relay");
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
      auto m = jvq_common::rendezvous_message_parse(
          std::span<const std::uint8_t>((**f).data(), (**f).size()));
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
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
  IceBridgeLimits quick{std::chrono::milliseconds(3000), std::chrono::milliseconds(50),
                        std::chrono::milliseconds(10)};
};

TEST_F(IceBridge, CandidatesGoTwiceAndComeInForThisSessionOnly) {
  auto peer = std::make_shared<FakeStream>(io);
  peer->local = {R"({"candidate":"a"})", R"({"candidate":"b"})"};
  auto stop =
      spawn_ice_bridge(io.get_executor(), "123456789", "key-1", std::move(*client), peer, quick);
  auto got = receive_for(600);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{R"({"candidate":"a"})", R"({"candidate":"a"})",
                                           R"({"candidate":"b"})", R"({"candidate":"b"})"}));
  push("other-key", R"({"candidate":"x"})");
  push("key-1", "");
  push("key-1", R"({"candidate":"y"})");
  push("key-1", R"({"candidate":"refuse"})");
  push("key-1", R"({"candidate":"refuse"})");
  push("key-1", R"({"candidate":"z"})");
  for (int i = 0; i < 200 && peer->remote.size() < 4; ++i)
    io.run_for(std::chrono::milliseconds(10));
  ASSERT_EQ(peer->remote.size(), 4u);
  EXPECT_EQ(peer->remote[0], R"({"candidate":"y"})");
  EXPECT_EQ(peer->remote[3], R"({"candidate":"z"})");
  // Two failures in a row: one warning (the first one), the next is counted.
  int warnings = 0;
  for (const auto& e : logs->entries())
    if (e.message.starts_with("failed to add ")) ++warnings;
  EXPECT_LE(warnings, 1);
  stop.fire();
}

TEST_F(IceBridge, EndsWhenTheStopIsDroppedOrTheConnectionCloses) {
  auto peer = std::make_shared<FakeStream>(io);
  {
    auto stop =
        spawn_ice_bridge(io.get_executor(), "123456789", "key-1", std::move(*client), peer, quick);
  }
  io.run_for(std::chrono::milliseconds(200));
  // The bridge released its end: the far end reads the end of the stream.
  auto f = run_async(io, jvq_common::stream_next_budgeted(
                             *server, std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  ASSERT_TRUE(f);
  EXPECT_FALSE(*f);
}

TEST_F(IceBridge, ConnectionEndIsSilent) {
  auto peer = std::make_shared<FakeStream>(io);
  auto stop =
      spawn_ice_bridge(io.get_executor(), "123456789", "key-1", std::move(*client), peer, quick);
  server.reset();
  io.run_for(std::chrono::milliseconds(300));
  for (const auto& e : logs->entries())
    EXPECT_EQ(e.message.find("ICE"), std::string::npos) << e.message;
}

}  // namespace
}  // namespace client
