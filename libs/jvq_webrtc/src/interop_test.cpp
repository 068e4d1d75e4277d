// Our stream against the WebRTC stacks of @roamhq/wrtc and werift (tests/webrtc_peers,
// installed by scripts/install-deps), and through coturn for relay-only.
#include <fcntl.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "jvq_common/webrtc/endpoint.hpp"
#include "stream_pair_fixture.hpp"
#include "testing/coturn.hpp"
#include "testing/testing.hpp"

namespace jvq_webrtc {
namespace {

using namespace test_support;
using nlohmann::json;
namespace wr = jvq_common::webrtc;

std::filesystem::path peers_dir() {
  return std::filesystem::path(QUILLON_SOURCE_DIR) / "tests" / "webrtc_peers";
}

// Why the peers cannot run here, or empty.
std::string missing_peers() {
  // Both packages are required even for a case that uses one of them, so a half-finished install
  // skips the whole suite instead of failing half of it.
  if (!quillon_testing::have_program("node"))
    return "node is not installed; the interop tests need Node 20";
  if (!std::filesystem::exists(peers_dir() / "node_modules" / "@roamhq" / "wrtc") ||
      !std::filesystem::exists(peers_dir() / "node_modules" / "werift"))
    return "the npm peers are not installed (scripts/install-deps runs npm ci in "
           "tests/webrtc_peers)";
  return {};
}

// Each byte becomes two lowercase digits, high half first, so 0xa7 gives "a7". The result is
// compared as plain text with the peer's "sha256" member, so case and order matter.
std::string sha256_hex(const Bytes& b) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(b.data(), b.size(), md);
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : md) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// The node peer over JSON lines on its stdin and stdout.
class NodePeer {
 public:
  explicit NodePeer(const std::string& kind) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of node and of programs started later. If node
    // held a copy of its own stdin's write end, it would never see end of file there. dup2 clears
    // the flag on descriptors 0 and 1, so those two survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // A process group of its own lets one signal to -pid_ reach node and whatever node starts,
      // without touching the test process.
      setpgid(0, 0);
      std::string script = (peers_dir() / "peer.js").string();
      execlp("node", "node", script.c_str(), kind.c_str(), static_cast<char*>(nullptr));
      // Reached only when exec failed. _exit rather than exit, so the forked copy of the test
      // process neither runs exit handlers nor flushes inherited stdio buffers a second time.
      _exit(127);
    }
    // The parent drops the child's ends; while it held the write end of the event pipe itself,
    // reading could never report end of file after node exits.
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~NodePeer() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      // SIGKILL also ends a peer frozen by pause(). The second kill reaches the child if it has
      // not made its group yet, and waitpid then reaps it so that no zombie stays behind.
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) close(from_);
  }

  // Freezes the peer: it answers nothing any more, as a peer that vanished.
  void pause() {
    // A stopped process keeps its sockets open, so our side sees silence and no close message.
    if (pid_ > 0) kill(-pid_, SIGSTOP);
  }

  void send(const json& cmd) {
    // dump() escapes newlines inside strings, so the one appended here is the only one in the line
    // and marks the end of the command.
    std::string line = cmd.dump() + "\n";
    ASSERT_EQ(write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // The next event, within `timeout`.
  std::optional<json> next(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Buffered lines are served before the pipe is polled, since one read can bring several
      // events. With one whole line and half of another in the buffer, the first is returned and
      // the half waits for its remaining bytes.
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        // Parsing without exceptions lets any line that is not JSON be skipped, so stray output on
        // the peer's stdout does not end the test.
        auto j = json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        return j;
      }
      // The remaining time is worked out anew on each round, so partial lines and skipped ones do
      // not extend the timeout. Less than a millisecond left counts as zero.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      ssize_t n = read(from_, chunk, sizeof chunk);
      // End of file and read errors look the same to the caller as a timeout: no event.
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Events until one satisfies `want`; candidates go to `candidates`, all to `seen`.
  std::optional<json> until(const std::function<bool(const json&)>& want,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      // Waiting in slices of 50 ms gives idle() its turn during a long wait; without it,
      // candidates would stop moving while a test waits for some other event.
      auto e = next(std::chrono::milliseconds(50));
      if (!e) {
        if (idle) idle();
        continue;
      }
      // Every event is recorded before `want` sees it, so events passed over on the way remain
      // available in `seen`, which connect() prints when it fails.
      seen.push_back(*e);
      if ((*e)["ev"] == "candidate") candidates.push_back((*e)["candidate"]);
      if (want(*e)) return e;
    }
    return std::nullopt;
  }

  bool saw(const std::function<bool(const json&)>& pred) const {
    return std::any_of(seen.begin(), seen.end(), pred);
  }

  // pump() hands these to our stream and then empties the list; `seen` keeps growing for the life
  // of the peer.
  std::vector<json> candidates;
  std::vector<json> seen;
  std::function<void()> idle;  // run while no event arrives

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
};

// One combination to run: the stack the node script loads, and whether our stream makes the offer
// or answers the peer's.
struct Case {
  const char* kind;
  bool we_offer;
};

class Interop : public StreamPair, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    StreamPair::SetUp();
    // A skip in SetUp keeps the test body from running, but TearDown still runs; `peer` is null
    // then, and resetting it does nothing.
    if (auto why = missing_peers(); !why.empty()) GTEST_SKIP() << why;
    peer = std::make_unique<NodePeer>(GetParam().kind);
  }
  void TearDown() override {
    peer.reset();
    StreamPair::TearDown();
  }

  // Moves candidates both ways while waiting.
  void pump(RtcStream& ours) {
    for (;;) {
      auto c = ours.next_local_candidate();
      if (!c.candidate) break;
      // Our candidate is JSON text; it is parsed so that it nests in the command as an object and
      // not as a quoted string.
      peer->send({{"op", "candidate"}, {"candidate", json::parse(*c.candidate)}});
    }
    // These may have been gathered while connect() was still waiting for the peer's description,
    // before our stream could take them.
    for (auto& c : peer->candidates)
      EXPECT_TRUE(run(ours.add_remote_candidate(c.dump()))) << c.dump();
    peer->candidates.clear();
  }

  bool open(RtcStream& s) {
    return s.shared()->frames->channel_state->get().kind == ChannelState::Kind::Open;
  }

  // Sets up both ends; `offer_channels` are the channels the peer opens when it offers.
  void connect(bool relay_only = false, json ice = json::array(),
               const std::string& our_ice = kLoopbackIce, bool want_media = false,
               json offer_channels = json::array({{{"label", "bootstrap"}}})) {
    jvq_common::log::install_sink(sink, true);
    // The peer gets its ICE servers and relay policy before any description is exchanged.
    peer->send({{"op", "start"}, {"ice", ice}, {"relay", relay_only}});
    if (GetParam().we_offer) {
      offer = setup("", relay_only, 0, our_ice, want_media);
      ASSERT_TRUE(offer);
      auto d = wr::parse_session_description(*wr::webrtc_endpoint_decode(offer->local_endpoint()));
      ASSERT_TRUE(d);
      peer->send({{"op", "remote"}, {"type", "offer"}, {"sdp", d->sdp}});
      auto a = peer->until([](const json& e) { return e["ev"] == "description"; });
      ASSERT_TRUE(a) << "no answer";
      auto text = wr::webrtc_endpoint_encode({wr::SdpType::Answer, (*a)["sdp"].get<std::string>()},
                                             relay_only);
      ASSERT_TRUE(run(offer->set_remote_description(*text)));
    } else {
      peer->send({{"op", "offer"}, {"channels", offer_channels}});
      auto o = peer->until([](const json& e) { return e["ev"] == "description"; });
      ASSERT_TRUE(o) << "no offer";
      auto text = wr::webrtc_endpoint_encode({wr::SdpType::Offer, (*o)["sdp"].get<std::string>()},
                                             relay_only);
      offer = setup(*text, relay_only, 0, our_ice,
                    want_media);  // ours answers; the name keeps the fixture's close
      ASSERT_TRUE(offer);
      auto d = wr::parse_session_description(*wr::webrtc_endpoint_decode(offer->local_endpoint()));
      peer->send({{"op", "remote"}, {"type", "answer"}, {"sdp", d->sdp}});
    }
    // Set only now, since pump() needs both `offer` and the peer's description. It stays set after
    // connect(), so candidates go on moving during the later until() calls of a test.
    peer->idle = [&] { pump(*offer); };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!open(*offer) && std::chrono::steady_clock::now() < end) {
      pump(*offer);
      // The predicate accepts any event, so this returns after one event or about 50 ms, and the
      // loop looks at the channel state again.
      peer->until([](const json&) { return true; }, std::chrono::milliseconds(50));
    }
    if (!open(*offer)) {
      std::string trace;
      // Each event is cut to 300 characters, as session descriptions would otherwise bury the rest
      // of the trace.
      for (const auto& e : peer->seen) trace += e.dump().substr(0, 300) + "\n";
      for (const auto& e : sink->entries()) trace += e.message + "\n";
      FAIL() << "the bootstrap channel did not open; the peer said:\n" << trace;
    }
  }

  void echo(std::size_t n) {
    Bytes frame(n);
    // The bytes start 5, 18, 31. As 13 is odd, the sequence takes all 256 values before it
    // repeats, so lost or reordered pieces are likely to change the hash.
    for (std::size_t i = 0; i < n; ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + 5);
    ASSERT_TRUE(send(*offer, frame)) << n;
    const std::string hash = sha256_hex(frame);
    // The peer's own report of length and hash checks the way there, and the frame received below
    // checks the way back, so a failure shows which direction broke.
    auto got =
        peer->until([&](const json& e) { return e["ev"] == "frame"; }, std::chrono::seconds(30));
    ASSERT_TRUE(got) << n;
    EXPECT_EQ((*got)["length"], n);
    EXPECT_EQ((*got)["sha256"], hash) << n;
    auto back = receive(*offer);
    // Two levels are tested: that receiving succeeded, and that it brought a frame and not the end
    // of the stream. For n = 0 the frame must be present though it is empty.
    ASSERT_TRUE(back && *back) << n;
    EXPECT_EQ(sha256_hex(**back), hash) << n;
  }

  std::unique_ptr<NodePeer> peer;
};

TEST_P(Interop, FramesEchoAndHash) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // All sizes go over one connection in turn, from an empty frame to 1048576 bytes, so bytes left
  // over from one frame would spoil the next.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{60000}, std::size_t{60001},
                        std::size_t{120000}, std::size_t{1} << 20})
    echo(n);
}

TEST_P(Interop, ExtraAndUnorderedChannelsAreRefusedTheFirstKept) {
  if (GetParam().we_offer) GTEST_SKIP() << "the answering side judges the peer's channels";
  // Earlier messages are dropped so that the checks below match only what this connection logs.
  sink->clear();
  jvq_common::log::install_sink(sink, true);
  // The first channel is the one to keep. The second is reliable but surplus, and the third has
  // the wanted label but is unordered, so each is turned away for a different reason.
  const json channels = json::array({{{"label", "bootstrap"}},
                                     {{"label", "second"}},
                                     {{"label", "bootstrap"}, {"ordered", false}}});
  ASSERT_NO_FATAL_FAILURE(connect(false, json::array(), kLoopbackIce, false, channels));
  EXPECT_TRUE(wait_for(
      [&] {
        return sink->contains("Ignoring extra WebRTC data channel second") &&
               sink->contains(
                   "Rejecting WebRTC data channel bootstrap: not ordered and fully reliable");
      },
      std::chrono::seconds(10)));
  jvq_common::log::install_sink(nullptr, true);
  // Refusing the others must leave the kept channel working.
  echo(1000);
}

TEST_P(Interop, MediaChannelWhenWanted) {
  if (GetParam().we_offer) {
    ASSERT_NO_FATAL_FAILURE(connect(false, json::array(), kLoopbackIce, true));
    auto ch =
        peer->until([](const json& e) { return e["ev"] == "channel" && e["label"] == "media"; });
    ASSERT_TRUE(ch);
    // Unordered with no retransmits means that a lost message is never sent again.
    EXPECT_EQ((*ch)["ordered"], false);
    EXPECT_EQ((*ch)["maxRetransmits"], 0);
    EXPECT_TRUE(wait_for([&] { return offer->media_ready(); }, std::chrono::seconds(10)));
  } else {
    const json channels =
        json::array({{{"label", "bootstrap"}},
                     {{"label", "media"}, {"ordered", false}, {"maxRetransmits", 0}}});
    ASSERT_NO_FATAL_FAILURE(connect(false, json::array(), kLoopbackIce, true, channels));
    if (std::string_view(GetParam().kind) == "werift") {
      // werift's OPEN for a channel with a retransmit limit drops the unordered bit, so
      // its "media" arrives ordered and is refused.
      EXPECT_TRUE(wait_for(
          [&] {
            return sink->contains(
                "Rejecting media channel media: expected unordered and partially reliable");
          },
          std::chrono::seconds(10)));
      EXPECT_FALSE(offer->media_active());
    } else {
      EXPECT_TRUE(wait_for([&] { return offer->media_active(); }, std::chrono::seconds(10)));
    }
  }
}

TEST_P(Interop, FarSideCloseEndsTheStream) {
  ASSERT_NO_FATAL_FAILURE(connect());
  peer->send({{"op", "close"}});
  // Either an error or an end without a frame is accepted; what counts is that no frame arrives
  // and receive() returns.
  auto got = receive(*offer);
  EXPECT_TRUE(!got || !*got);
  EXPECT_TRUE(wait_for([&] {
    return offer->shared()->frames->channel_state->get().kind == ChannelState::Kind::Closed;
  }));
  auto gate = run(offer->wait_send_gate());
  ASSERT_FALSE(gate);
  EXPECT_TRUE(gate.error().message.starts_with("WebRTC connection closed: "))
      << gate.error().message;
  // The test still holds `offer` here, so the entry must leave the cache because of the close and
  // not because the stream was destroyed.
  EXPECT_TRUE(wait_for([] { return peer_cache_size() == 0; }, std::chrono::seconds(10)));
}

TEST_P(Interop, RelayOnlyThroughCoturn) {
  if (!quillon_testing::have_program("turnserver")) GTEST_SKIP() << "coturn is not installed";
  quillon_testing::TempDir dir;
  quillon_testing::Coturn turn(dir.path(), {});
  ASSERT_TRUE(turn.up());
  json ice = json::array({{{"urls", "turn:127.0.0.1:" + std::to_string(turn.port())},
                           {"username", "quillon"},
                           {"credential", "turnsecret"}}});
  ASSERT_NO_FATAL_FAILURE(connect(true, ice, turn.ice_servers()));
  echo(60001);
  auto pair = run(offer->selected_candidate_pair());
  ASSERT_TRUE(pair);
  // Both ends run on one machine and could reach each other directly, so the pair's type is what
  // shows that the traffic goes through the relay.
  EXPECT_EQ(pair->local_type, "relay");
  EXPECT_TRUE(offer->relay_only());
}

INSTANTIATE_TEST_SUITE_P(Peers, Interop,
                         ::testing::Values(Case{"wrtc", true}, Case{"wrtc", false},
                                           Case{"werift", true}, Case{"werift", false}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must
                           // differ within the suite, hence forms such as "wrtc_WeOffer".
                           return std::string(info.param.kind) +
                                  (info.param.we_offer ? "_WeOffer" : "_ItOffers");
                         });

// One peer is enough for what a vanished peer does to our side.
class SilentPeer : public Interop {};

TEST_P(SilentPeer, LapsedConsentFailsTheStream) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // A frame must pass first, so that the failure after the pause comes from the silence and not
  // from a path that never worked.
  echo(1000);
  peer->pause();
  // ICE consent lapses once its checks go unanswered; the stream then closes as "failed"
  // and leaves the cache.
  EXPECT_TRUE(wait_for(
      [&] {
        return offer->shared()->frames->channel_state->get().kind == ChannelState::Kind::Closed;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(offer->peer_connection().state(), PeerState::Failed);
  auto gate = run(offer->wait_send_gate());
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().message, "WebRTC connection closed: failed");
  EXPECT_TRUE(wait_for([] { return peer_cache_size() == 0; }, std::chrono::seconds(10)));
}

// gtest instantiates by fixture name; the separate class keeps this long wait from running for all
// four Interop cases.
INSTANTIATE_TEST_SUITE_P(Peers, SilentPeer, ::testing::Values(Case{"wrtc", true}),
                         [](const auto&) { return std::string("wrtc_WeOffer"); });

TEST_F(StreamPair, RelayOnlyWithWrongCredentialsNeverConnects) {
  if (!quillon_testing::have_program("turnserver")) GTEST_SKIP() << "coturn is not installed";
  quillon_testing::TempDir dir;
  quillon_testing::Coturn turn(dir.path(), {});
  ASSERT_TRUE(turn.up());
  offer = setup("", true, 0, turn.ice_servers("quillon", "wrongpass"));
  ASSERT_TRUE(offer);
  answer = setup(offer->local_endpoint(), true, 0, turn.ice_servers("quillon", "wrongpass"));
  ASSERT_TRUE(answer);
  ASSERT_TRUE(run(offer->set_remote_description(answer->local_endpoint())));
  bool relay_candidate = false;
  // The predicate returns false every time, which turns the wait into three seconds of collecting
  // candidates from both streams.
  wait_for(
      [&] {
        for (auto* s : {offer.get(), answer.get()})
          for (auto c = s->next_local_candidate(); c.candidate; c = s->next_local_candidate())
            relay_candidate |= c.candidate->find("typ relay") != std::string::npos;
        return false;
      },
      std::chrono::seconds(3));
  EXPECT_FALSE(relay_candidate);
  // The stream never opens, so sending has to wait for its timeout; 500 ms keeps the expected
  // failure quick.
  offer->shared()->frames->send_timeout_ms = 500;
  auto r = run(offer->send_gated(jvq_common::ByteBuf(Bytes{1})));
  ASSERT_FALSE(r);
}

TEST_F(StreamPair, OurPairRelaysThroughCoturn) {
  if (!quillon_testing::have_program("turnserver")) GTEST_SKIP() << "coturn is not installed";
  quillon_testing::TempDir dir;
  quillon_testing::Coturn turn(dir.path(), {});
  ASSERT_TRUE(turn.up());
  // Both ends are our own here, so a failure cannot be blamed on the node peers.
  ASSERT_NO_FATAL_FAILURE(connect_pair(true, turn.ice_servers()));
  auto pair = run(offer->selected_candidate_pair());
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->local_type, "relay");
  ASSERT_TRUE(send(*offer, Bytes(70000, 3)));
  auto got = receive(*answer);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->size(), 70000u);
}

}  // namespace
}  // namespace jvq_webrtc
