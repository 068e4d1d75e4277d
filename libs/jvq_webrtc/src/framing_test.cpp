/*
 * Tests framing over a real data channel between two connected ends, plus the fragment parser and
 * the send gate on their own. The fixture gives each end a frame channel whose `close_peer` merely
 * counts calls and runs the continuation at once, so a test can tell that a close was asked for
 * while the link itself stays up. Helpers start a coroutine and drive the shared io_context until
 * its result arrives, which lets the tests read as plain sequential calls.
 */
#include "jvq_webrtc/framing.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "test_pair.hpp"

namespace jvq_webrtc {
namespace {

using namespace test_support;
using Frames = std::shared_ptr<FrameChannel>;
using Received = Result<std::optional<Bytes>>;

// A bootstrap channel between the two ends, each side's frame channel on it.
struct Framed : Channels {
  // Either may be null when opening or accepting failed, so each test asserts both before using
  // the fixture.
  Channel ours, theirs;
  Frames a, b;
  int closes_a = 0, closes_b = 0;

  Framed() {
    ours = open(client_set, {"bootstrap", {}, 0, ""});
    theirs = accept(server_set);
    a = make(ours, closes_a);
    b = make(theirs, closes_b);
  }

  // `closes` is held by reference and must outlive the frame channel's use. Running `then` inside
  // the close matters: after a broken send it is what gives the gate's permit back.
  Frames make(Channel ch, int& closes) {
    auto f = std::make_shared<FrameChannel>(io.get_executor());
    f->bootstrap = ch;
    f->close_peer = [&closes](std::function<void()> then) {
      ++closes;
      if (then) then();
    };
    // Frame channels need this before they carry anything; tests about waiting to connect build
    // their own and leave it out.
    f->channel_state->set({ChannelState::Kind::Open, {}});
    return f;
  }

  // The coroutine sees `frame` through a span, which stays valid because this call blocks until
  // the send has finished; a temporary from the caller lives that long too.
  Result<void> send(Frames f, const Bytes& frame) {
    std::optional<Result<void>> r;
    asio::co_spawn(io, webrtc_send_gated(f, frame),
                   [&](std::exception_ptr, Result<void> x) { r = std::move(x); });
    run_until([&] { return r.has_value(); }, std::chrono::seconds(10));
    return r.value_or(jvq_common::fail("no result"));
  }

  Received receive(Frames f) {
    std::optional<Received> r;
    asio::co_spawn(io, webrtc_recv_reassemble(f),
                   [&](std::exception_ptr, Received x) { r = std::move(x); });
    run_until([&] { return r.has_value(); }, std::chrono::seconds(10));
    return r.value_or(jvq_common::fail("no result"));
  }

  // One raw data-channel message, as a misbehaving peer would write it.
  void raw(Channel ch, Bytes m) {
    // Goes round the fragmenting code, so the first byte of `m` is taken as the header by the
    // receiver.
    bool done = false;
    auto go = [&]() -> asio::awaitable<void> {
      co_await ch->write(m);
      done = true;
    };
    asio::co_spawn(io, go(), asio::detached);
    run_until([&] { return done; });
  }
};

// The length is mixed in so that frames of different sizes differ from the first byte: pattern(10)
// starts 10, 41. Bytes 60000 apart differ by 160, so swapped fragments would be noticed.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + n);
  return b;
}

TEST(Framing, FramesOfEverySizeArriveWhole) {
  Framed t;
  ASSERT_TRUE(t.ours && t.theirs);
  t.a->send_timeout_ms = 5000;
  struct Case {
    // The sizes sit on the fragment boundary: 60000 bytes fit one fragment, 60001 need two, and
    // 120000 need exactly two with no empty one after them. 1 << 20 is 17 full fragments and one
    // of 28576 bytes.
    std::size_t size, fragments;
  } cases[] = {{0, 1}, {1, 1}, {60000, 1}, {60001, 2}, {120000, 2}, {1 << 20, 18}};
  for (const auto& c : cases) {
    const auto before = t.b->bytes_received.load();
    ASSERT_TRUE(t.send(t.a, pattern(c.size))) << c.size;
    auto got = t.receive(t.b);
    ASSERT_TRUE(got && *got) << c.size;
    EXPECT_EQ(**got, pattern(c.size)) << c.size;
    // One header byte is counted per fragment, so 60001 bytes of frame add 60003.
    EXPECT_EQ(t.b->bytes_received.load() - before, c.size + c.fragments) << c.size;
  }
  // The other way, with no time-outs.
  ASSERT_TRUE(t.send(t.b, pattern(70000)));
  auto back = t.receive(t.a);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, pattern(70000));
}

TEST(Framing, MalformedFragmentsBreakTheStream) {
  struct Case {
    Bytes message;
    std::string error;
  } cases[] = {
      {{0x01}, "WebRTC FRAG_MORE fragment carries no payload"},
      {{0x02, 'x'}, "WebRTC fragment header 2 is neither FRAG_END nor FRAG_MORE"},
  };
  for (const auto& c : cases) {
    // Each case needs a new pair, since the receiver gives up on the stream after the first bad
    // fragment.
    Framed t;
    ASSERT_TRUE(t.ours && t.theirs);
    t.raw(t.ours, c.message);
    auto got = t.receive(t.b);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
    EXPECT_EQ(got.error().kind, jvq_common::ErrorKind::InvalidData);
    EXPECT_EQ(t.closes_b, 1);
  }
}

TEST(Framing, AFrameOverTheLimitIsRefusedAndAPartialOneDropped) {
  Framed t;
  ASSERT_TRUE(t.ours && t.theirs);
  // The sender does not know this limit, so its send succeeds. At the receiver the first 60000
  // bytes fit, and the second fragment would bring the total to 120000.
  t.b->max_frame_size = 100000;
  ASSERT_TRUE(t.send(t.a, pattern(120000)));
  auto got = t.receive(t.b);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "WebRTC reassembled message exceeded maximum frame size");
  EXPECT_TRUE(t.b->reassembly.empty());
  EXPECT_EQ(t.closes_b, 1);
}

TEST(Framing, TheFrameSizeBoundsAreInclusive) {
  // Reassembly: a frame of exactly the limit passes, one byte more does not.
  struct Case {
    std::vector<Bytes> fragments;
    bool whole;
  } cases[] = {
      {{{FRAG_END, 1, 2, 3, 4}}, true},
      {{{FRAG_END, 1, 2, 3, 4, 5}}, false},
      {{{FRAG_MORE, 1, 2}, {FRAG_END, 3, 4}}, true},
      {{{FRAG_MORE, 1, 2}, {FRAG_END, 3, 4, 5}}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> reassembly;
    // Starts as "no frame yet", the same value take_fragment gives after a FRAG_MORE fragment. `r
    // && *r` below is therefore true only for a completed frame.
    Result<std::optional<Bytes>> r = std::optional<Bytes>{};
    for (const auto& f : c.fragments) {
      r = take_fragment(reassembly, f, 4);
      if (!r) break;
    }
    EXPECT_EQ(r && *r, c.whole) << c.fragments.size() << " " << c.fragments.back().size();
    if (!r) {
      EXPECT_EQ(r.error().message, "WebRTC reassembled message exceeded maximum frame size");
    }
  }

  // Sending: MAX_FRAME_SIZE bytes pass the check (and then meet the closed connection),
  // one more is refused before anything else. The pages are never touched.
  const std::size_t size = MAX_FRAME_SIZE + 1;
  // Reserves address space without committing memory, so a span of this size costs next to nothing
  // as long as nobody reads it.
  void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::span<const std::uint8_t> all(static_cast<const std::uint8_t*>(pages), size);
  asio::io_context io;
  auto closed = std::make_shared<FrameChannel>(io.get_executor());
  // The closed state stops the permitted size before any byte is read. Telling the two errors
  // apart relies on sending without a time-out, where the size is checked before the state; a
  // timed send would look at the state first.
  closed->channel_state->set({ChannelState::Kind::Closed, "closed"});
  for (std::size_t n : {MAX_FRAME_SIZE, MAX_FRAME_SIZE + 1}) {
    std::optional<Result<void>> r;
    asio::co_spawn(io, webrtc_send_gated(closed, all.first(n)),
                   [&](std::exception_ptr, Result<void> x) { r = std::move(x); });
    io.run_for(std::chrono::seconds(5));
    // The context stops when it runs out of work, and without a restart the second round would
    // return at once without running the send.
    io.restart();
    ASSERT_TRUE(r && !*r) << n;
    EXPECT_EQ(r->error().message,
              n == MAX_FRAME_SIZE ? "WebRTC connection closed: closed" : "Overflow");
  }
  munmap(pages, size);
}

// A frame cut off after some of its fragments would leave the far side joining the next
// frame onto its start: the peer connection is closed then, with or without a time-out.
// A frame of which nothing went out leaves it open.
TEST(Framing, APartlySentFrameClosesThePeer) {
  struct Case {
    std::uint64_t timeout_ms;
    bool some_sent;
  } cases[] = {{0, true}, {5000, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.timeout_ms << (c.some_sent ? " partly" : " none"));
    Framed t;
    ASSERT_TRUE(t.ours && t.theirs);
    t.a->send_timeout_ms = c.timeout_ms;
    // Makes further writes fail while the frame channel's own state stays Open, so the error comes
    // from the write and not from the wait for the connection.
    auto close_association = [&] {
      bool closed = false;
      auto go = [&]() -> asio::awaitable<void> {
        co_await t.client_set->association().close();
        closed = true;
      };
      asio::co_spawn(t.io, go(), asio::detached);
      t.run_until([&] { return closed; });
    };
    // Closing first makes the very first write fail, at offset 0, so nothing went out and no peer
    // close is expected.
    if (!c.some_sent) close_association();
    // Far more than the far side takes in while nobody reads there.
    const Bytes frame = pattern(4 << 20);
    std::optional<Result<void>> r;
    asio::co_spawn(t.io, webrtc_send_gated(t.a, frame),
                   [&](std::exception_ptr, Result<void> x) { r = std::move(x); });
    if (c.some_sent) {
      // More than two fragments' worth in the buffer means the first write has completed, so the
      // failure that follows comes partway through the frame.
      t.run_until([&] { return r || t.ours->buffered_amount() > 2 * FRAGMENT_PAYLOAD_SIZE; });
      ASSERT_FALSE(r) << "the frame went out whole";
      close_association();
    }
    t.run_until([&] { return r.has_value(); });
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_EQ(t.closes_a, c.some_sent ? 1 : 0);
    // The permit comes back either way (after the close, when there was one).
    EXPECT_TRUE(t.a->send_gate.try_acquire());
  }
}

TEST(Framing, AResetEndsTheStream) {
  Framed t;
  ASSERT_TRUE(t.ours && t.theirs);
  bool closed = false;
  auto go = [&]() -> asio::awaitable<void> {
    co_await t.ours->close();
    closed = true;
  };
  asio::co_spawn(t.io, go(), asio::detached);
  t.run_until([&] { return closed; });
  auto got = t.receive(t.b);
  ASSERT_TRUE(got);
  // A reset counts as a regular end, a success that holds no frame, yet it still asks for the peer
  // to be closed.
  EXPECT_FALSE(got->has_value());
  EXPECT_EQ(t.closes_b, 1);
}

TEST(Framing, SendTimeOutsAndStates) {
  Framed t;
  ASSERT_TRUE(t.ours && t.theirs);
  // Left in its initial Pending state, so the send gives up in the first of its three timed
  // stages.
  auto pending = std::make_shared<FrameChannel>(t.io.get_executor());
  pending->bootstrap = t.ours;
  pending->send_timeout_ms = 50;
  auto r = t.send(pending, pattern(10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WebRTC connect timeout");
  EXPECT_EQ(r.error().kind, jvq_common::ErrorKind::TimedOut);

  pending->channel_state->set({ChannelState::Kind::Closed, "failed"});
  r = t.send(pending, pattern(10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WebRTC connection closed: failed");
  // Closed stays closed.
  pending->channel_state->set({ChannelState::Kind::Open, {}});
  EXPECT_EQ(pending->channel_state->get().kind, ChannelState::Kind::Closed);

  // The gate held by someone else: a send with a time-out gives up.
  t.a->send_timeout_ms = 50;
  // Takes the permit on the test's behalf, so the send gets past the connection check and runs out
  // of time at the gate.
  ASSERT_TRUE(t.a->send_gate.try_acquire());
  r = t.send(t.a, pattern(10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WebRTC send gate timeout");
  // The timed-out send has left the queue, so this frees the gate; a stale waiter would have been
  // granted the permit, and the next send would time out as well.
  t.a->send_gate.release();
  r = t.send(t.a, pattern(10));
  EXPECT_TRUE(r) << r.error().message;
  t.a->send_gate.close();
  r = t.send(t.a, pattern(10));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "WebRTC send gate closed: semaphore closed");
}

TEST(Framing, ASendWaitsForTheChannelToOpen) {
  Framed t;
  ASSERT_TRUE(t.ours && t.theirs);
  // Built by hand because `make` would open it at once. It shares the channel of `ours`, so what
  // it sends arrives at `t.b`.
  auto later = std::make_shared<FrameChannel>(t.io.get_executor());
  later->bootstrap = t.ours;
  later->send_timeout_ms = 5000;
  std::optional<Result<void>> r;
  const Bytes frame = pattern(5);
  asio::co_spawn(t.io, webrtc_send_gated(later, frame),
                 [&](std::exception_ptr, Result<void> x) { r = std::move(x); });
  t.run_until([&] { return r.has_value(); }, std::chrono::seconds(0));
  EXPECT_FALSE(r.has_value());
  // Wakes the waiting send, which checks the state again and then goes on to the gate and the
  // write.
  later->channel_state->set({ChannelState::Kind::Open, {}});
  t.run_until([&] { return r.has_value(); });
  ASSERT_TRUE(r && *r);
  auto got = t.receive(t.b);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, pattern(5));
}

}  // namespace
}  // namespace jvq_webrtc
