/*
 * Runs associations against each other, and against silence, and checks what arrives, how they end
 * and what crossed the wire. Most tests build an OurPair or Sim, spawn coroutines on its io and
 * let run() carry them until a predicate holds or the time limit is reached. The coroutines report
 * through locals captured by reference, which the predicates poll. RealTimePair serves the last
 * tests: two threads run its io_context on the steady clock, so progress is signalled through
 * atomics and wait_until does the waiting. The congestion control mode is a global flag that
 * ModeGuard sets for one test.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "association/association_internal.hpp"
#include "testing/echo.hpp"
#include "testing/fail_stream.hpp"
#include "testing/sim.hpp"
#include "testing/testing.hpp"

namespace chansctp {
namespace {

using namespace chansctp::testing;
using boost::asio::awaitable;

TEST(Association, HandshakeAndMessagesBothWays) {
  OurPair p;
  ASSERT_TRUE(p.connect());
  EXPECT_EQ(p.h[0]->state(), SctpAssociationState::Established);
  EXPECT_EQ(p.h[1]->state(), SctpAssociationState::Established);

  auto s0 = p.h[0]->open_stream(1, PayloadProtocolIdentifier::Binary).value();
  std::shared_ptr<SctpStream> s1;
  spawn(p.io, [&]() -> awaitable<void> { s1 = co_await p.h[1]->accept_stream(); });
  std::vector<std::vector<std::uint8_t>> got;
  const std::vector<std::size_t> sizes = {1, 1160, 1161, 5000, 65536};
  spawn(p.io, [&]() -> awaitable<void> {
    for (auto n : sizes) {
      auto w = co_await s0->write(pattern(n, n), PayloadProtocolIdentifier::Binary);
      EXPECT_TRUE(w) << w.error().message();
    }
  });
  ASSERT_TRUE(p.run([&] { return s1 != nullptr; }));
  spawn(p.io, [&]() -> awaitable<void> {
    // Larger than the biggest message, 65536 bytes, so each read can take one whole message and
    // got lines up with sizes.
    std::vector<std::uint8_t> buf(70000);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      auto r = co_await s1->read(buf);
      if (!r) co_return;
      got.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(r->length));
    }
  });
  ASSERT_TRUE(p.run([&] { return got.size() == sizes.size(); }));
  // Each message was made with its size as both arguments of pattern(), so the expected bytes can
  // be rebuilt here without keeping what was sent.
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(got[i], pattern(sizes[i], sizes[i]));
  EXPECT_EQ(p.wire.unparsable[0] + p.wire.unparsable[1], 0u);
}

// A receive or a send of side 0's connection fails once, each in turn: the handshake
// and a message out and back either complete (SCTP retransmits what was lost) or end
// in an error; none hangs or crashes.
TEST(Association, EveryFailedDatagramOperation) {
  const auto msg = pattern(3000, 7);
  auto runs = quillon_testing::run_every_failure(
      [&](const std::shared_ptr<quillon_testing::FailCounter>& counter) {
        OurPair p;
        // Has to be set before connect(), so that the handshake's datagrams on side 0 pass through
        // the failing connection as well.
        p.wrap_conn = [&](int side,
                          std::shared_ptr<DatagramConn> conn) -> std::shared_ptr<DatagramConn> {
          if (side != 0) return conn;
          return std::make_shared<quillon_testing::FailDatagramConn>(std::move(conn), counter);
        };
        if (!p.connect()) return false;
        auto s0 = p.h[0]->open_stream(1, PayloadProtocolIdentifier::Binary);
        if (!s0) return false;
        std::optional<bool> echoed;
        spawn(p.io, [&]() -> awaitable<void> {
          auto s1 = co_await p.h[1]->accept_stream();
          if (!s1) co_return;
          std::vector<std::uint8_t> buf(4096);
          auto r = co_await s1->read(buf);
          if (!r) co_return;
          buf.resize(r->length);
          (void)co_await s1->write(buf, PayloadProtocolIdentifier::Binary);
        });
        spawn(p.io, [&]() -> awaitable<void> {
          auto w = co_await (*s0)->write(msg, PayloadProtocolIdentifier::Binary);
          if (!w) {
            echoed = false;
            co_return;
          }
          std::vector<std::uint8_t> buf(4096);
          auto r = co_await (*s0)->read(buf);
          // The buffer is longer than msg, 4096 against 3000 bytes, so std::equal stays inside it
          // even after a short read; the length test then rejects that read.
          echoed = r && std::equal(msg.begin(), msg.end(), buf.begin()) && r->length == msg.size();
        });
        p.run([&] { return echoed.has_value(); }, 120s);
        return echoed.value_or(false);
      },
      quillon_testing::OnFailure::Either);
  EXPECT_GE(runs, 6u);  // INIT, INIT ACK, COOKIE ECHO, COOKIE ACK, DATA, SACK, ...
}

}  // namespace
}  // namespace chansctp

namespace chansctp {
namespace {

#if QUILLON_INSTRUMENTED
// The sanitizer build is unoptimised and instrumented: smaller volumes, same paths.
constexpr std::size_t kBulk = 512 << 10;
constexpr std::uint64_t kMessages = 60;
#else
constexpr std::size_t kBulk = 10 << 20;
constexpr std::uint64_t kMessages = 300;
#endif

// The flag is global and outlives the test. The destructor sets it to true whatever it was before,
// so a run with congestion control on does not change the mode of the tests after it.
struct ModeGuard {
  explicit ModeGuard(bool off) { WEBRTC_CONGESTION_CONTROL_OFF = off; }
  ~ModeGuard() { WEBRTC_CONGESTION_CONTROL_OFF = true; }
};

// Side 0 sends, side 1 echoes.
void start_echo(OurPair& p, std::size_t total, std::size_t msg, EchoResult& res) {
  // Needs a connected pair. Side 1's accept_stream() may be spawned before any data is sent: it
  // waits until the client's first message creates the stream there.
  auto s0 = p.h[0]->open_stream(1, PayloadProtocolIdentifier::Binary).value();
  spawn(p.io, [&p]() -> awaitable<void> {
    auto s = co_await p.h[1]->accept_stream();
    if (s) co_await echo_server(s);
  });
  echo_client(p.io, s0, total, msg, res);
}

struct Impaired {
  const char* name;
  bool congestion_control_off;
  LinkImpairment link;
};

class OursEcho : public ::testing::TestWithParam<Impaired> {};

TEST_P(OursEcho, BulkEchoArrivesIntact) {
  const auto& c = GetParam();
  // Comes before the pair, so the mode is set before the associations exist and is put back after
  // they are destroyed.
  ModeGuard mode(c.congestion_control_off);
  OurPair p(c.link, c.link, 11);
  ASSERT_TRUE(p.connect());
  EchoResult res;
  start_echo(p, kBulk, 60000, res);
  ASSERT_TRUE(p.run([&] { return res.done || res.failed; }, 600s));
  EXPECT_FALSE(res.failed);
  EXPECT_EQ(res.sent_hash, res.received_hash);
  EXPECT_EQ(p.wire.unparsable[0] + p.wire.unparsable[1], 0u);
  for (auto& h : p.h) {
    EXPECT_EQ(h->state(), SctpAssociationState::Established);
    EXPECT_EQ(h->internal()->n_unparsable + h->internal()->n_wrong_tag, 0u);
  }
}

// loss and dup are fractions of the datagrams: 0.02 loses about two in a hundred, and 1.0 loses
// them all, which the tests below use for a silent peer.
LinkImpairment link(Duration delay, double loss, double dup = 0, Duration jitter = {}) {
  LinkImpairment l;
  l.delay = delay;
  l.loss = loss;
  l.duplicate = dup;
  l.jitter = jitter;
  return l;
}

// The two lossy rows have the same link and differ just in the congestion control mode.
INSTANTIATE_TEST_SUITE_P(
    Links, OursEcho,
    ::testing::Values(Impaired{"lowlatency_clean", true, link(1ms, 0)},
                      Impaired{"lowlatency_lossy", true, link(10ms, 0.02, 0.01, 4ms)},
                      Impaired{"standard_lossy", false, link(10ms, 0.02, 0.01, 4ms)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OursPair, ServerSideAndSimultaneousOpen) {
  for (bool simultaneous : {false, true}) {
    OurPair p(link(5ms, 0.1), link(5ms, 0.1), 3);
    ASSERT_TRUE(p.connect(simultaneous, 120s)) << simultaneous;
    EchoResult res;
    start_echo(p, 100000, 1000, res);
    ASSERT_TRUE(p.run([&] { return res.done.load(); }, 120s));
    EXPECT_EQ(res.sent_hash, res.received_hash);
  }
}

TEST(OursPair, UnorderedPartialReliabilityUnderLoss) {
  OurPair p(link(10ms, 0.1), link(10ms, 0.1), 5);
  ASSERT_TRUE(p.connect(true, 120s));
  std::shared_ptr<SctpStream> pr[2], acc[2];
  for (int side = 0; side < 2; ++side) {
    // Side 0 opens id 2 and side 1 id 3; the ids differ because an association holds one stream
    // per id, whoever opened it.
    pr[side] =
        p.h[side]
            ->open_stream(static_cast<std::uint16_t>(2 + side), PayloadProtocolIdentifier::Binary)
            .value();
    pr[side]->set_reliability(true, ReliabilityType::Rexmit, 1);
  }
  spawn(p.io, [&]() -> awaitable<void> { acc[1] = co_await p.h[1]->accept_stream(); });
  spawn(p.io, [&]() -> awaitable<void> { acc[0] = co_await p.h[0]->accept_stream(); });
  std::size_t got[2] = {0, 0};
  bool corrupt = false;
  for (int side = 0; side < 2; ++side) {
    spawn(p.io, [&, side]() -> awaitable<void> {
      for (std::uint64_t i = 0; i < kMessages; ++i)
        co_await pr[side]->write(indexed(3000, i), PayloadProtocolIdentifier::Binary);
    });
  }
  ASSERT_TRUE(p.run([&] { return acc[0] && acc[1]; }, 60s));
  for (int side = 0; side < 2; ++side) {
    spawn(p.io, [&, side]() -> awaitable<void> {
      std::vector<std::uint8_t> buf(70000);
      for (;;) {
        auto r = co_await acc[side]->read(buf);
        if (!r || r->end_of_stream()) co_return;
        // Unordered messages may arrive in any order, so each is checked for being some intact
        // message of the run, not the next one.
        corrupt = corrupt || !is_indexed(std::span(buf.data(), r->length), 3000, 0, kMessages);
        ++got[side];
      }
    });
  }
  // Abandoned messages never arrive, so there is no count to wait for; the run simply lasts its 20
  // s.
  p.run([&] { return false; }, 20s);
  EXPECT_FALSE(corrupt);
  for (int side = 0; side < 2; ++side) {
    // With 300 messages, this check and the next accept 151 to 299.
    EXPECT_GT(got[side], kMessages / 2);
    EXPECT_LT(got[side], kMessages);  // some were abandoned
    EXPECT_GT(p.wire.count(side, ChunkType::kForwardTsn), 0u) << side;
    EXPECT_EQ(p.h[side]->state(), SctpAssociationState::Established);
    // Nothing abandoned is left holding the receive window.
    EXPECT_EQ(acc[side] ? p.h[side]->internal()->receive_window_credit().credit : 0u, 1u << 20);
  }
}

TEST(OursPair, StreamResetFromEitherSideAndReopen) {
  OurPair p(link(2ms, 0), link(2ms, 0), 1);
  ASSERT_TRUE(p.connect());
  for (int closer = 0; closer < 2; ++closer) {
    const auto sid = static_cast<std::uint16_t>(7 + closer);
    auto mine = p.h[0]->open_stream(sid, PayloadProtocolIdentifier::Binary).value();
    std::shared_ptr<SctpStream> theirs;
    spawn(p.io, [&]() -> awaitable<void> {
      co_await mine->write(pattern(10, 1), PayloadProtocolIdentifier::Binary);
      theirs = co_await p.h[1]->accept_stream();
    });
    ASSERT_TRUE(p.run([&] { return theirs != nullptr; }));
    // Round 0 shuts down the opener's end of id 7, round 1 the accepting end of id 8. These are
    // references to mine and theirs, which have to live until the spawned coroutines end.
    auto& closing = closer == 0 ? mine : theirs;
    auto& other = closer == 0 ? theirs : mine;
    bool eof = false;
    spawn(p.io, [&]() -> awaitable<void> {
      std::vector<std::uint8_t> buf(100);
      for (;;) {
        auto r = co_await other->read(buf);
        if (!r || r->end_of_stream()) break;
      }
      eof = true;
    });
    spawn(p.io, [&]() -> awaitable<void> { EXPECT_TRUE(co_await closing->shutdown()); });
    // The reader's end of stream is not enough: open_local_stream() refuses an id that is still in
    // the map, and an empty outstanding_requests shows that each reset request was answered.
    ASSERT_TRUE(p.run([&] {
      return eof && !p.h[0]->internal()->streams.count(sid) &&
             !p.h[1]->internal()->streams.count(sid) &&
             p.h[0]->internal()->outstanding_requests.empty() &&
             p.h[1]->internal()->outstanding_requests.empty();
    }));
    // The same identifier starts afresh on both sides.
    auto again = p.h[0]->open_stream(sid, PayloadProtocolIdentifier::Binary).value();
    std::shared_ptr<SctpStream> accepted;
    // The new message has 5 bytes against the old one's 10, so data left from the first stream
    // would show as a wrong count.
    std::size_t n = 0;
    spawn(p.io, [&]() -> awaitable<void> {
      co_await again->write(pattern(5, 2), PayloadProtocolIdentifier::Binary);
      accepted = co_await p.h[1]->accept_stream();
      std::vector<std::uint8_t> buf(100);
      auto r = co_await accepted->read(buf);
      if (r) n = r->length;
    });
    ASSERT_TRUE(p.run([&] { return n == 5; })) << closer;
    spawn(p.io, [&]() -> awaitable<void> { co_await again->shutdown(); });
    ASSERT_TRUE(p.run([&] {
      return !p.h[1]->internal()->streams.count(sid) && !p.h[0]->internal()->streams.count(sid);
    }));
  }
}

TEST(OursPair, CloseReleasesReadersWritersAndAcceptors) {
  OurPair p(link(1ms, 0), link(1ms, 0), 1);
  ASSERT_TRUE(p.connect());
  auto s = p.h[0]->open_stream(1, PayloadProtocolIdentifier::Binary).value();
  // The peer stops answering: the send budget fills and the writer waits.
  p.pipe->set_impairment(0, link(1ms, 1.0));
  std::optional<SctpError> write_error;
  bool read_end = false, accept_null = false;
  std::size_t written = 0;
  spawn(p.io, [&]() -> awaitable<void> {
    for (;;) {
      auto w = co_await s->write(pattern(50000, written), PayloadProtocolIdentifier::Binary);
      if (!w) {
        write_error = w.error();
        co_return;
      }
      ++written;
    }
  });
  spawn(p.io, [&]() -> awaitable<void> {
    std::vector<std::uint8_t> buf(100);
    auto r = co_await s->read(buf);
    // A read that ends in an error leaves this false; closing has to look like an ordinary end of
    // stream to the reader.
    read_end = r && r->end_of_stream();
  });
  spawn(p.io,
        [&]() -> awaitable<void> { accept_null = (co_await p.h[0]->accept_stream()) == nullptr; });
  // Two seconds let the writer run into the budget. Fewer than 30 writes means at most 29 * 50000
  // = 1450000 bytes were taken, and no error yet means the next write is waiting rather than
  // failed.
  p.run([&] { return false; }, 2s);
  EXPECT_FALSE(write_error);
  EXPECT_LT(written, 30u);  // held back by the budget
  spawn(p.io, [&]() -> awaitable<void> { co_await p.h[0]->close(); });
  ASSERT_TRUE(p.run([&] { return write_error && read_end && accept_null; }, 5s));
  EXPECT_EQ(*write_error, SctpError::Code::ErrStreamClosed);
  EXPECT_EQ(p.h[0]->state(), SctpAssociationState::Closed);
  auto w = s->write(pattern(1, 1), PayloadProtocolIdentifier::Binary);
  (void)w;
}

TEST(OursPair, HandshakeGivesUpWhenThePeerIsSilent) {
  Sim p(link(1ms, 1.0), link(1ms, 1.0), 1);
  const TimePoint t0 = p.clock->now();
  std::optional<SctpError> err;
  TimePoint at{};
  auto cfg = p.config(0, "x");
  spawn(p.io, [&]() -> awaitable<void> {
    auto r = co_await start_client_association(cfg);
    if (!r) err = r.error();
    // Taken in the coroutine itself, so it is the moment of giving up, not the later one at which
    // run() returns. Both times come from p.clock, which lets the test compare them to the
    // millisecond.
    at = p.clock->now();
  });
  ASSERT_TRUE(p.run([&] { return err.has_value(); }, 200s));
  EXPECT_EQ(*err, SctpError::Code::ErrHandshakeInitAck);
  // INIT is sent 1 + 8 times; the ninth expiry, at 183.5 s, gives up.
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(at - t0).count(), 183500);
  // All nine are lost, so this counter includes datagrams the link drops.
  EXPECT_EQ(p.pipe->counters(0).sent, 9u);
  // A failed start leaves the association to its connection: closing that ends it.
  spawn(p.io, [&]() -> awaitable<void> { co_await cfg.net_conn->close(); });
  p.run([] { return false; }, 1s);
}

TEST(OursPair, CloseBeforeTheHandshakeEnds) {
  OurPair p(link(1ms, 1.0), link(1ms, 1.0), 1);
  std::optional<SctpError> err;
  auto cfg = p.config(0, "x");
  spawn(p.io, [&]() -> awaitable<void> {
    auto r = co_await start_client_association(cfg);
    if (!r) err = r.error();
  });
  // One second is far short of the 183.5 s a silent handshake takes to give up, so the error has
  // to come from the close below.
  p.run([] { return false; }, 1s);
  spawn(p.io, [&]() -> awaitable<void> { co_await cfg.net_conn->close(); });
  ASSERT_TRUE(p.run([&] { return err.has_value(); }, 5s));
  EXPECT_EQ(*err, SctpError::Code::ErrAssociationClosedBeforeConn);
}

// Runs an io_context on two threads for the lifetime of the value.
struct TwoThreads {
  boost::asio::io_context& io;
  // Members are initialised in this order, so the guard exists before the threads call run();
  // without it run() could find no work and return at once.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread t[2] = {std::thread([this] { io.run(); }), std::thread([this] { io.run(); })};
  ~TwoThreads() {
    work.reset();
    // stop() makes run() return even with handlers still queued. The join must follow, since
    // destroying a joinable std::thread terminates the program.
    io.stop();
    for (auto& x : t) x.join();
  }
};

// A detached close holds its own reference: the test may drop the handle as soon as the
// state reads Closed, while the coroutine still runs on another thread.
void close_detached(boost::asio::io_context& io, std::shared_ptr<SctpAssociationHandle> h) {
  boost::asio::co_spawn(
      io, [h = std::move(h)]() -> awaitable<void> { co_await h->close(); }, boost::asio::detached);
}

// Two associations of ours over a pipe on the steady clock, started on two threads.
struct RealTimePair {
  explicit RealTimePair(LinkImpairment ab = {}, LinkImpairment ba = {}, std::uint64_t seed = 17)
      : pipe(MemoryPipe::create(io.get_executor(), steady_clock(), ab, ba, seed)) {}
  // The body runs before the members are destroyed, so the two threads are still there to carry
  // out the closes. A handle is null if its side failed to start. The wait for Closed ends after 5
  // s at the latest.
  ~RealTimePair() {
    for (auto& x : h)
      if (x) close_detached(io, x);
    quillon_testing::wait_until(
        [&] {
          for (auto& x : h)
            if (x && x->state() != SctpAssociationState::Closed) return false;
          return true;
        },
        5s);
  }
  bool connect() {
    for (int side = 0; side < 2; ++side) {
      SctpAssociationConfig cfg;
      cfg.net_conn = pipe->endpoint(side);
      cfg.name = side ? "b" : "a";
      spawn(io, [this, side, cfg]() -> awaitable<void> {
        auto r = co_await start_client_association(cfg);
        // Stored before up is raised: the thread that reads up == 2 then also sees both handles. A
        // failed start raises up as well, so connect() returns false without waiting out the 10 s.
        if (r) h[side] = *r;
        ++up;
      });
    }
    return quillon_testing::wait_until([&] { return up == 2; }, 10s) && h[0] && h[1];
  }

  // The order matters: io has to exist before the pipe takes its executor and before the threads
  // run it, and on destruction the threads are joined before pipe and io go away.
  boost::asio::io_context io;
  std::shared_ptr<MemoryPipe> pipe;
  TwoThreads threads{io};
  std::shared_ptr<SctpAssociationHandle> h[2];
  std::atomic<int> up{0};
};

// The steady clock and real timers, with the association's tasks spread over two threads.
TEST(OursRealTime, EchoWithLossOnTwoThreads) {
  EchoResult res;
  RealTimePair p(link(1ms, 0.05), link(1ms, 0.05));
  ASSERT_TRUE(p.connect());
  boost::asio::post(p.io, [&] {
    auto s0 = p.h[0]->open_stream(1, PayloadProtocolIdentifier::Binary).value();
    spawn(p.io, [&]() -> awaitable<void> {
      if (auto s = co_await p.h[1]->accept_stream()) co_await echo_server(s);
    });
    echo_client(p.io, s0, 300000, 5000, res);
  });
  EXPECT_TRUE(quillon_testing::wait_until([&] { return res.done || res.failed; }, 20s));
  EXPECT_TRUE(res.done);
  EXPECT_EQ(res.sent_hash, res.received_hash);
  for (auto& x : p.h) close_detached(p.io, x);
  EXPECT_TRUE(quillon_testing::wait_until(
      [&] {
        return p.h[0]->state() == SctpAssociationState::Closed &&
               p.h[1]->state() == SctpAssociationState::Closed;
      },
      5s));
}

// Writers of one ordered stream on two threads: each message gets its own sequence
// number, so every message arrives once and each writer's messages keep their order.
TEST(OursRealTime, TwoWritersOnOneOrderedStream) {
#if QUILLON_INSTRUMENTED
  constexpr std::uint32_t kPerWriter = 4000;  // unoptimised and instrumented
#else
  constexpr std::uint32_t kPerWriter = 20000;
#endif
  // Declared before the runtime, so they outlive its threads.
  std::atomic<int> writers_done{0};
  std::atomic<bool> write_failed{false}, out_of_order{false}, reader_done{false};
  std::atomic<std::uint32_t> received{0};
  RealTimePair p;
  ASSERT_TRUE(p.connect());
  boost::asio::post(p.io, [&] {
    // s0 is gone when this handler returns, while the writers go on, so each writer holds its own
    // copy.
    auto s0 = p.h[0]->open_stream(1, PayloadProtocolIdentifier::Binary).value();
    for (std::uint8_t w = 0; w < 2; ++w)
      spawn(p.io, [&, w, s = s0]() -> awaitable<void> {
        for (std::uint32_t i = 0; i < kPerWriter; ++i) {
          // Byte 0 names the writer and bytes 1 to 4 hold i, lowest byte first: i = 4660 is 0x1234
          // and gives 0x34, 0x12, 0, 0. The other bytes repeat the writer's number.
          std::vector<std::uint8_t> m(16, w);
          for (int k = 0; k < 4; ++k) m[1 + k] = static_cast<std::uint8_t>(i >> (8 * k));
          if (auto r = co_await s->write(std::move(m), PayloadProtocolIdentifier::Binary); !r) {
            ADD_FAILURE() << r.error().message();
            write_failed = true;
          }
          // Back to the runtime's queue, so both writers keep running on both threads.
          co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                     boost::asio::use_awaitable);
        }
        ++writers_done;
      });
    spawn(p.io, [&]() -> awaitable<void> {
      auto in = co_await p.h[1]->accept_stream();
      if (!in) co_return;
      std::uint32_t next[2] = {0, 0};
      co_await read_messages(in, [&](std::span<const std::uint8_t> m) {
        // m[0] indexes next, which has two entries, so larger values must be turned away first.
        if (m.size() != 16 || m[0] > 1) {
          out_of_order = true;
          return;
        }
        std::uint32_t i = 0;
        for (int k = 0; k < 4; ++k) i |= std::uint32_t{m[1 + k]} << (8 * k);
        // If 7 is expected, a repeated 6 and an 8 after a lost 7 both set the flag.
        if (i != next[m[0]]) out_of_order = true;
        next[m[0]] = i + 1;
        if (++received == 2 * kPerWriter) reader_done = true;
      });
    });
  });
  // The last message can arrive before its writer has counted itself done, so both are awaited. An
  // ordering error ends the wait early, and the checks below then report it.
  EXPECT_TRUE(
      quillon_testing::wait_until(
          [&] { return (reader_done.load() && writers_done.load() == 2) || out_of_order.load(); },
          10s))
      << received.load() << " of " << 2 * kPerWriter;
  EXPECT_EQ(writers_done.load(), 2);
  EXPECT_FALSE(write_failed.load());
  EXPECT_FALSE(out_of_order.load());
  EXPECT_EQ(received.load(), 2 * kPerWriter);
}

}  // namespace
}  // namespace chansctp
