// Our association against usrsctp over the impaired in-memory pipe, on virtual time.
#include <gtest/gtest.h>

#include <thread>

#include "association/association_internal.hpp"
#include "jvq_common/base/log.hpp"
#include "testing/echo.hpp"
#include "testing/sim.hpp"
#include "testing/testing.hpp"
#include "usrsctp_peer.hpp"

namespace chansctp {
namespace {

using namespace chansctp::testing;
using boost::asio::awaitable;
using quillon_testing::UsrsctpPeer;
using quillon_testing::UsrsctpWorld;

enum class Open { UsrsctpServer, UsrsctpClient, Simultaneous };

// Ours on side 0, usrsctp on side 1.
struct Interop : Sim {
  explicit Interop(Open how, UsrsctpPeer::Options o = {}, LinkImpairment ab = {},
                   LinkImpairment ba = {}, std::uint64_t seed = 1)
      : Sim(ab, ba, seed), world(clock), open(how) {
    o.listen = how == Open::UsrsctpServer;
    peer = std::make_unique<UsrsctpPeer>(world, pipe, 1, o);
  }

  bool connect(Duration limit = 30s) {
    auto cfg = config(0, "ours");
    spawn(io, [this, cfg]() -> awaitable<void> {
      SctpResult<std::shared_ptr<SctpAssociationHandle>> r =
          sctp_fail(SctpError::Code::ErrAssociationInitFailed);
      if (open == Open::UsrsctpClient)
        r = co_await start_server_association(cfg);
      else
        r = co_await start_client_association(cfg);
      if (r) {
        h = *r;
        own(h);
      } else {
        err = r.error();
      }
    });
    if (open != Open::UsrsctpServer) peer->connect();
    return run([&] { return (h || err) && peer->established(); }, limit) && h;
  }

  UsrsctpWorld world;
  Open open;
  std::unique_ptr<UsrsctpPeer> peer;
  std::shared_ptr<SctpAssociationHandle> h;
  std::optional<SctpError> err;
};

// Nothing either side could not parse, and no ERROR chunk from either side: usrsctp
// reports what it refuses of ours that way, and the association goes on.
void expect_clean(const Interop& t) {
  EXPECT_EQ(t.wire.unparsable[0], 0u);
  EXPECT_EQ(t.wire.unparsable[1], 0u);
  for (int side = 0; side < 2; ++side)
    for (const auto& e : t.wire.errors[side])
      ADD_FAILURE() << "ERROR chunk from side " << side << ": " << e;
  if (t.h) {
    EXPECT_EQ(t.h->internal()->n_unparsable, 0u);
  }
}

class InteropOpen : public ::testing::TestWithParam<Open> {};

TEST_P(InteropOpen, HandshakeAndEchoOfEdgeSizes) {
  UsrsctpPeer::Options o;
  o.echo = true;
  Interop t(GetParam(), o);
  ASSERT_TRUE(t.connect()) << (t.err ? t.err->message() : "timeout");
  auto s = t.h->open_stream(1, PayloadProtocolIdentifier::Binary).value();
  const std::vector<std::size_t> sizes = {1, 1160, 1161, 65536, 0, 7};
  std::vector<std::vector<std::uint8_t>> got;
  spawn(t.io, [&]() -> awaitable<void> {
    for (auto n : sizes) {
      auto w = co_await s->write(pattern(n, n), PayloadProtocolIdentifier::Binary);
      EXPECT_TRUE(w);
      EXPECT_EQ(*w, n);
    }
    std::vector<std::uint8_t> buf(70000);
    for (;;) {
      auto r = co_await s->read(buf);
      if (!r || r->end_of_stream()) co_return;
      got.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->length));
    }
  });
  ASSERT_TRUE(t.run([&] { return got.size() == sizes.size() - 1; }));
  std::size_t k = 0;
  for (auto n : sizes) {
    if (n) {
      EXPECT_EQ(got[k++], pattern(n, n)) << n;
    }
  }
  expect_clean(t);
}

// usrsctp takes in 1024 streams: a write on a stream beyond them is refused here,
// rather than sent and dropped by the peer with an ERROR chunk.
TEST_P(InteropOpen, WriteBeyondThePeersStreamCountIsRefused) {
  Interop t(GetParam());
  ASSERT_TRUE(t.connect()) << (t.err ? t.err->message() : "timeout");
  auto last = t.h->open_stream(1023, PayloadProtocolIdentifier::Binary).value();
  auto beyond = t.h->open_stream(1024, PayloadProtocolIdentifier::Binary).value();
  std::optional<SctpResult<std::size_t>> w_last, w_beyond;
  spawn(t.io, [&]() -> awaitable<void> {
    w_beyond = co_await beyond->write(pattern(10, 1), PayloadProtocolIdentifier::Binary);
    w_last = co_await last->write(pattern(10, 2), PayloadProtocolIdentifier::Binary);
  });
  ASSERT_TRUE(t.run([&] { return w_last && t.peer->received.size() == 1; }, 5s));
  ASSERT_TRUE(w_beyond.has_value());
  EXPECT_FALSE(*w_beyond);
  if (!*w_beyond) {
    EXPECT_EQ(w_beyond->error(), SctpError::Code::ErrMaxDataChannelID);
  }
  EXPECT_TRUE(*w_last);
  EXPECT_EQ(t.peer->received.front().sid, 1023);
  t.run([] { return false; }, 1s);
  EXPECT_EQ(t.peer->received.size(), 1u);
  expect_clean(t);
}

INSTANTIATE_TEST_SUITE_P(Opens, InteropOpen,
                         ::testing::Values(Open::UsrsctpServer, Open::UsrsctpClient,
                                           Open::Simultaneous));

#if QUILLON_INSTRUMENTED
// The sanitizer build is unoptimised and instrumented: smaller volumes, same paths.
constexpr std::size_t kInteropBulk = 512 << 10;
#else
constexpr std::size_t kInteropBulk = 10 << 20;
#endif

LinkImpairment lossy(double loss, Duration delay = 5ms) {
  LinkImpairment l;
  l.delay = delay;
  l.jitter = 2ms;
  l.loss = loss;
  l.duplicate = 0.005;
  return l;
}

struct BulkCase {
  const char* name;
  Open open;
  bool congestion_control_off;
};

class InteropBulk : public ::testing::TestWithParam<BulkCase> {};

TEST_P(InteropBulk, TenMegabyteEchoUnderLoss) {
  const auto& c = GetParam();
  WEBRTC_CONGESTION_CONTROL_OFF = c.congestion_control_off;
  UsrsctpPeer::Options o;
  o.echo = true;
  Interop t(c.open, o, lossy(0.01), lossy(0.01), 21);
  bool up = t.connect(60s);
  WEBRTC_CONGESTION_CONTROL_OFF = true;
  ASSERT_TRUE(up) << (t.err ? t.err->message() : "timeout");
  auto s = t.h->open_stream(3, PayloadProtocolIdentifier::Binary).value();
  EchoResult res;
  echo_client(t.io, s, kInteropBulk, 65536, res);
  ASSERT_TRUE(t.run([&] { return res.done || res.failed; }, 600s)) << t.peer->bytes_received;
  EXPECT_FALSE(res.failed);
  EXPECT_EQ(res.sent_hash, res.received_hash);
  EXPECT_EQ(t.h->state(), SctpAssociationState::Established);
  EXPECT_FALSE(t.peer->closed());
  expect_clean(t);
}

INSTANTIATE_TEST_SUITE_P(
    Opens, InteropBulk,
    ::testing::Values(BulkCase{"usrsctp_server_lowlatency", Open::UsrsctpServer, true},
                      BulkCase{"usrsctp_client_standard", Open::UsrsctpClient, false},
                      BulkCase{"simultaneous_lowlatency", Open::Simultaneous, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Low-latency mode, ours sending to usrsctp under loss: what goes on the wire stays
// close to the payload. usrsctp holds only some hundreds of TSNs above its cumulative
// ack after a loss; chunks sent past that are dropped and sent again.
TEST(Interop, LowLatencySendToUsrsctpUnderLossWastesLittle) {
  struct Case {
    double loss;
    double max_ratio;
  };
  for (const Case& c : {Case{0.01, 1.06}, Case{0.05, 1.15}}) {
    SCOPED_TRACE(c.loss);
    UsrsctpPeer::Options o;
    o.keep_messages = false;
    LinkImpairment link = lossy(c.loss, 10ms);
    link.jitter = {};
    link.duplicate = 0;
    Interop t(Open::UsrsctpServer, o, link, link, 31);
    ASSERT_TRUE(t.connect());
    auto s = t.h->open_stream(1, PayloadProtocolIdentifier::Binary).value();
    constexpr std::size_t kTotal = 5 << 20;  // the same in every build: the run is seeded
    spawn(t.io, [&]() -> awaitable<void> {
      for (std::size_t off = 0; off < kTotal; off += 65536)
        if (!co_await s->write(pattern(65536, off), PayloadProtocolIdentifier::Binary)) co_return;
    });
    ASSERT_TRUE(t.run([&] { return t.peer->bytes_received >= kTotal; }, 600s));
    const double ratio = static_cast<double>(t.wire.data_bytes[0]) / static_cast<double>(kTotal);
    std::printf("wire/payload %.3f at %.0f %% loss\n", ratio, c.loss * 100);
    EXPECT_LT(ratio, c.max_ratio);
    expect_clean(t);
  }
}

struct PrCase {
  const char* name;
  bool unordered;
  ReliabilityType type;
  std::uint32_t value;  // transmissions, or lifetime in ms
};

class InteropPartialReliability : public ::testing::TestWithParam<PrCase> {};

// Both sides send 150 messages of three chunks over a lossy link with a limit no lost
// chunk survives: about 0.92^3 of them arrive, each whole, ordered ones in order, and
// FORWARD TSNs skip the rest both ways.
TEST_P(InteropPartialReliability, ForwardTsnBothWays) {
  const auto& pc = GetParam();
  // Lossy but in order: a burst reordered at random would read as loss to both stacks.
  LinkImpairment link = lossy(0.08, 10ms);
  link.jitter = {};
  Interop t(Open::UsrsctpServer, {}, link, link, 9);
  ASSERT_TRUE(t.connect());
  auto s = t.h->open_stream(5, PayloadProtocolIdentifier::Binary).value();
  s->set_reliability(pc.unordered, pc.type, pc.value);
  quillon_testing::UsrsctpSend pr;
  pr.unordered = pc.unordered;
  pr.pr_policy = pc.type == ReliabilityType::Timed ? 1 : 3;
  // usrsctp counts retransmissions, we count transmissions.
  pr.pr_value = pc.type == ReliabilityType::Timed ? pc.value : pc.value - 1;
  // Below usrsctp's own limit of 512 queued chunks.
  for (std::uint64_t i = 0; i < 150; ++i) t.peer->send(6, indexed(2500, 1000 + i), 53, pr);
  spawn(t.io, [&]() -> awaitable<void> {
    for (std::uint64_t i = 0; i < 150; ++i)
      co_await s->write(indexed(2500, i), PayloadProtocolIdentifier::Binary);
  });
  auto index_of = [](std::span<const std::uint8_t> m) {
    std::uint64_t i = 0;
    for (int k = 0; k < 8; ++k) i |= std::uint64_t{m[k]} << (8 * k);
    return i;
  };
  std::size_t ours_got = 0;
  bool corrupt = false, out_of_order = false;
  spawn(t.io, [&]() -> awaitable<void> {
    std::uint64_t next = 1000;
    if (auto in = co_await t.h->accept_stream())
      co_await read_messages(in, [&](std::span<const std::uint8_t> m) {
        if (!is_indexed(m, 2500, 1000, 150)) {
          corrupt = true;
          return;
        }
        if (!pc.unordered && index_of(m) < next) out_of_order = true;
        next = index_of(m) + 1;
        ++ours_got;
      });
  });
  t.run([] { return false; }, 30s);
  EXPECT_FALSE(corrupt);
  EXPECT_FALSE(out_of_order);
  EXPECT_GT(ours_got, 90u);
  EXPECT_LT(ours_got, 150u);
  EXPECT_GT(t.peer->received.size(), 90u);
  EXPECT_LT(t.peer->received.size(), 150u);
  std::uint64_t next = 0;
  for (const auto& m : t.peer->received) {
    EXPECT_TRUE(is_indexed(m.data, 2500, 0, 150));
    EXPECT_EQ(m.unordered, pc.unordered);
    if (!pc.unordered) {
      EXPECT_GE(index_of(m.data), next);
    }
    next = index_of(m.data) + 1;
  }
  EXPECT_GT(t.wire.count(0, ChunkType::kForwardTsn), 0u);
  EXPECT_GT(t.wire.count(1, ChunkType::kForwardTsn), 0u);
  // Still a working association: a reliable message each way.
  auto r = t.h->open_stream(9, PayloadProtocolIdentifier::String).value();
  spawn(t.io, [&]() -> awaitable<void> {
    co_await r->write(pattern(100, 77), PayloadProtocolIdentifier::String);
  });
  ASSERT_TRUE(t.run([&] {
    for (const auto& m : t.peer->received)
      if (m.sid == 9 && m.data == pattern(100, 77)) return true;
    return false;
  }));
  EXPECT_FALSE(t.peer->closed());
  expect_clean(t);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InteropPartialReliability,
    ::testing::Values(PrCase{"unordered_rexmit", true, ReliabilityType::Rexmit, 1},
                      PrCase{"ordered_rexmit", false, ReliabilityType::Rexmit, 1},
                      PrCase{"unordered_timed", true, ReliabilityType::Timed, 1},
                      PrCase{"ordered_timed", false, ReliabilityType::Timed, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interop, StreamResetFromOurSide) {
  UsrsctpPeer::Options o;
  o.echo = true;
  Interop t(Open::UsrsctpServer, o, lossy(0.05), lossy(0.05), 4);
  ASSERT_TRUE(t.connect());
  auto s = t.h->open_stream(4, PayloadProtocolIdentifier::Binary).value();
  bool eof = false;
  std::size_t echoed = 0;
  spawn(t.io, [&]() -> awaitable<void> {
    for (std::uint64_t i = 0; i < 20; ++i)
      co_await s->write(pattern(3000, i), PayloadProtocolIdentifier::Binary);
    std::vector<std::uint8_t> buf(10000);
    while (echoed < 20) {
      auto r = co_await s->read(buf);
      if (!r || r->end_of_stream()) break;
      ++echoed;
    }
    EXPECT_TRUE(co_await s->shutdown());
    auto r = co_await s->read(buf);
    eof = r && r->end_of_stream();
  });
  // usrsctp sees our reset, resets its own direction in return, and we remove the stream.
  ASSERT_TRUE(t.run([&] {
    return eof && t.peer->incoming_resets.count(4) && t.peer->outgoing_resets.count(4) &&
           !t.h->internal()->streams.count(4) && t.h->internal()->outstanding_requests.empty();
  }));
  EXPECT_EQ(echoed, 20u);
  // The identifier starts afresh.
  auto again = t.h->open_stream(4, PayloadProtocolIdentifier::Binary).value();
  std::size_t n = 0;
  spawn(t.io, [&]() -> awaitable<void> {
    co_await again->write(pattern(10, 5), PayloadProtocolIdentifier::Binary);
    std::vector<std::uint8_t> buf(100);
    auto r = co_await again->read(buf);
    if (r) n = r->length;
  });
  ASSERT_TRUE(t.run([&] { return n == 10; }));
  expect_clean(t);
}

TEST(Interop, StreamResetFromUsrsctp) {
  Interop t(Open::UsrsctpClient, {}, lossy(0.05), lossy(0.05), 6);
  ASSERT_TRUE(t.connect());
  for (std::uint64_t i = 0; i < 20; ++i) t.peer->send(8, pattern(3000, i));
  std::size_t got = 0;
  bool eof = false;
  spawn(t.io, [&]() -> awaitable<void> {
    if (auto in = co_await t.h->accept_stream())
      eof = co_await read_messages(in, [&](auto) { ++got; });
  });
  ASSERT_TRUE(t.run([&] { return t.peer->queued_sends() == 0; }));
  t.peer->reset_outgoing(8);
  // Every message sent before the reset is read first; then the end of the stream.
  // usrsctp sends the reset only once its queue has drained, and a lost chunk is resent
  // by its own timer thread on real time, while the simulation stops as soon as it has
  // nothing due: give that thread a few bounded chances.
  auto reset_done = [&] {
    return eof && t.peer->outgoing_resets.count(8) && t.peer->incoming_resets.count(8);
  };
  for (int i = 0; i < 300 && !t.run(reset_done); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(reset_done()) << "got " << got;
  EXPECT_EQ(got, 20u);
  EXPECT_FALSE(t.h->internal()->streams.count(8));
  expect_clean(t);
}

// usrsctp writes its last messages and resets the stream at once, without waiting
// for them to leave; a reader that comes late still gets every message, then the end.
TEST(Interop, MessagesSentJustBeforeAResetAreRead) {
  Interop t(Open::UsrsctpClient, {}, lossy(0.05), lossy(0.05), 12);
  ASSERT_TRUE(t.connect());
  for (std::uint64_t i = 0; i < 20; ++i) t.peer->send(8, indexed(3000, i));
  t.peer->poll();  // into usrsctp's send queue
  ASSERT_EQ(t.peer->queued_sends(), 0u);
  t.peer->reset_outgoing(8);
  std::shared_ptr<SctpStream> in;
  spawn(t.io, [&]() -> awaitable<void> { in = co_await t.h->accept_stream(); });
  // The reset is performed (the stream leaves the association) before anything is read.
  ASSERT_TRUE(t.run([&] {
    return in && t.peer->incoming_resets.count(8) && !t.h->internal()->streams.count(8);
  }));
  std::vector<std::uint64_t> got;
  bool eof = false, corrupt = false;
  spawn(t.io, [&]() -> awaitable<void> {
    eof = co_await read_messages(in, [&](std::span<const std::uint8_t> m) {
      corrupt = corrupt || !is_indexed(m, 3000, got.size(), 1);
      got.push_back(got.size());
    });
  });
  ASSERT_TRUE(t.run([&] { return eof; }));
  EXPECT_EQ(got.size(), 20u);
  EXPECT_FALSE(corrupt);
  expect_clean(t);
}

TEST(Interop, ShutdownFromUsrsctp) {
  Interop t(Open::UsrsctpServer, {}, lossy(0.05), lossy(0.05), 8);
  ASSERT_TRUE(t.connect());
  for (std::uint64_t i = 0; i < 10; ++i) t.peer->send(2, pattern(5000, i));
  auto s = t.h->open_stream(3, PayloadProtocolIdentifier::Binary).value();
  spawn(t.io, [&]() -> awaitable<void> {
    for (std::uint64_t i = 0; i < 10; ++i)
      co_await s->write(pattern(5000, i), PayloadProtocolIdentifier::Binary);
  });
  std::size_t got = 0;
  spawn(t.io, [&]() -> awaitable<void> {
    if (auto in = co_await t.h->accept_stream()) co_await read_messages(in, [&](auto) { ++got; });
  });
  ASSERT_TRUE(t.run([&] { return t.peer->received.size() == 10 && got == 10; }));
  t.peer->shutdown();
  ASSERT_TRUE(
      t.run([&] { return t.h->state() == SctpAssociationState::Closed && t.peer->closed(); }));
  EXPECT_EQ(t.peer->events.back(), "shutdown complete");
  expect_clean(t);
  // Both loops end with the association although the connection stays open.
  std::weak_ptr<SctpAssociation> gone = t.h->internal();
  t.h.reset();
  ASSERT_TRUE(t.run([&] { return gone.expired(); }, 5s));
}

TEST(Interop, AbortFromUsrsctp) {
  Interop t(Open::Simultaneous, {}, lossy(0.0), lossy(0.0), 2);
  ASSERT_TRUE(t.connect());
  t.peer->send(1, pattern(100, 1));
  bool eof = false;
  spawn(t.io, [&]() -> awaitable<void> {
    if (auto in = co_await t.h->accept_stream()) co_await read_messages(in, [](auto) {});
    eof = true;
  });
  ASSERT_TRUE(t.run([&] { return t.h->internal()->streams.count(1) > 0; }));
  t.peer->abort();
  ASSERT_TRUE(t.run([&] { return eof && t.h->state() == SctpAssociationState::Closed; }));
  expect_clean(t);
}

}  // namespace
}  // namespace chansctp
