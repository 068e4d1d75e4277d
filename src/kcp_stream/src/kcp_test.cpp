/*
 * Exercises the KCP core without sockets or real time: the tests pass the clock in as a number and
 * take datagrams from the output callback. Some join two cores through `Link`, whose `step` moves
 * the clock by one, delivers what is due and then updates both sides, while `transfer` keeps the
 * sender fed and the reader reading. Others drive a single core with hand-built segments and look
 * at what it emits or at its state. Time stands still unless a test advances it, so a resend or a
 * delivery needs further steps.
 */
#include "kcp_stream/kcp.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "testing/testing.hpp"

namespace kcp_stream {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two conversations joined by a simulated link with a virtual clock: datagrams may be
// dropped, duplicated and delayed (so also reordered), all from one seed.
struct Link {
  struct InFlight {
    std::uint32_t due;
    bool to_b;
    Bytes data;
  };
  std::mt19937 rng;
  double loss = 0, dup = 0;
  std::uint32_t delay_min = 1, delay_spread = 0;
  std::uint32_t now = 1000;
  std::vector<InFlight> wire;
  std::size_t datagrams = 0;
  // Declared last, so the generator and the queue their callbacks use are built before them and
  // destroyed after them. The callbacks hold `this`, so a Link must stay at its address and not be
  // copied or moved.
  Kcp a, b;

  Link(const KcpSettings& s, std::uint32_t seed)
      : rng(seed),
        a(7, s, [this](std::span<const std::uint8_t> d) { put(true, d); }),
        b(7, s, [this](std::span<const std::uint8_t> d) { put(false, d); }) {}

  // Runs inside a core's output callback, so it only queues: delivering here would enter the other
  // core in the middle of this one's work.
  void put(bool to_b, std::span<const std::uint8_t> d) {
    ++datagrams;
    std::uniform_real_distribution<double> u(0, 1);
    if (u(rng) < loss) return;
    int copies = u(rng) < dup ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      // Each copy draws its own delay of `delay_min` to `delay_min + delay_spread - 1`: 5 and 40
      // give 5 to 44 ms, so a later datagram can overtake an earlier one. A spread of 0 keeps the
      // order and must not reach the modulo.
      std::uint32_t delay = delay_min + (delay_spread ? rng() % delay_spread : 0);
      wire.push_back({now + delay, to_b, Bytes(d.begin(), d.end())});
    }
  }
  void step() {
    ++now;
    // Due datagrams leave `wire` before any is delivered, because a core may emit during `input`,
    // and `put` would then grow the vector under the iterator.
    std::vector<InFlight> due;
    for (auto it = wire.begin(); it != wire.end();) {
      // The signed difference stays right across the clock's wrap: with now 0xffffffff and due 4
      // it is -5, not yet due, while a plain comparison would deliver at once.
      if (static_cast<std::int32_t>(now - it->due) >= 0) {
        due.push_back(std::move(*it));
        it = wire.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& d : due) EXPECT_EQ((d.to_b ? b : a).input(d.data, now), InputResult::Accepted);
    a.update(now);
    b.update(now);
  }
};

using quillon_testing::seeded_bytes;

// Moves `data` from a to b in stream mode, reading b in odd-sized pieces.
Bytes transfer(Link& l, const Bytes& data, std::uint32_t max_steps) {
  std::size_t sent = 0;
  Bytes got;
  std::uint8_t buf[3001];
  for (std::uint32_t i = 0; i < max_steps && got.size() < data.size(); ++i) {
    while (sent < data.size() && l.a.wait_send() < 2 * l.a.send_window()) {
      std::size_t n = std::min<std::size_t>(5000, data.size() - sent);
      EXPECT_TRUE(l.a.send(std::span(data).subspan(sent, n)));
      sent += n;
    }
    l.step();
    while (std::size_t n = l.b.recv(buf)) got.insert(got.end(), buf, buf + n);
  }
  return got;
}

TEST(KcpCore, SegmentHeaderIsLittleEndianTwentyFourBytes) {
  // From offset 5 on, each byte equals its offset on the wire, so a swapped byte or a misplaced
  // field shows up directly; the four bytes of `conv` are their offset plus one.
  SegmentHeader h{0x04030201, 81, 5, 0x0706, 0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514};
  std::uint8_t out[24];
  Kcp::encode_header(h, out);
  const std::uint8_t want[24] = {1,  2,  3,  4,  81, 5,  6,  7,  8,  9,  10, 11,
                                 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
  EXPECT_EQ(0, std::memcmp(out, want, 24));
  SegmentHeader back = Kcp::decode_header(out);
  EXPECT_EQ(back.conv, h.conv);
  EXPECT_EQ(back.cmd, 81);
  EXPECT_EQ(back.frg, 5);
  EXPECT_EQ(back.wnd, 0x0706);
  EXPECT_EQ(back.ts, h.ts);
  EXPECT_EQ(back.sn, h.sn);
  EXPECT_EQ(back.una, h.una);
  EXPECT_EQ(back.len, h.len);
}

TEST(KcpCore, FirstPushOnTheWireCarriesTheStandardFields) {
  std::vector<Bytes> out;
  Kcp k(0x11223344, KcpSettings{},
        [&](std::span<const std::uint8_t> d) { out.emplace_back(d.begin(), d.end()); });
  const Bytes msg = {'h', 'i'};
  ASSERT_TRUE(k.send(msg));
  k.update(500);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].size(), 26u);
  SegmentHeader h = Kcp::decode_header(out[0]);
  EXPECT_EQ(h.conv, 0x11223344u);
  EXPECT_EQ(h.cmd, Kcp::kCmdPush);
  EXPECT_EQ(h.frg, 0);
  EXPECT_EQ(h.wnd, 1024);
  EXPECT_EQ(h.ts, 500u);
  EXPECT_EQ(h.sn, 0u);
  EXPECT_EQ(h.una, 0u);
  EXPECT_EQ(h.len, 2u);
  EXPECT_EQ(out[0][24], 'h');
}

struct LossCase {
  const char* name;
  double loss, dup;
  std::uint32_t spread;
  bool cc;
};

TEST(KcpCore, StreamArrivesWholeOverBadLinks) {
  const LossCase cases[] = {
      {"clean", 0, 0, 0, false},
      {"loss 10%", 0.10, 0, 0, false},
      {"loss, duplicates and reordering", 0.05, 0.05, 40, false},
      {"loss with congestion control", 0.05, 0.02, 20, true},
  };
  const Bytes data = seeded_bytes(600 * 1024 + 17, 3);
  for (const auto& c : cases) {
    KcpSettings s;
    s.no_congestion_window = !c.cc;
    Link l(s, 42);
    l.loss = c.loss;
    l.dup = c.dup;
    l.delay_min = 5;
    l.delay_spread = c.spread;
    Bytes got = transfer(l, data, 200000);
    EXPECT_EQ(got.size(), data.size()) << c.name;
    EXPECT_TRUE(got == data) << c.name;
    EXPECT_FALSE(l.a.dead()) << c.name;
  }
}

TEST(KcpCore, CongestionControlStartsSmallWithoutItTheWindowGoesAtOnce) {
  for (bool cc : {false, true}) {
    KcpSettings s;
    s.no_congestion_window = !cc;
    std::size_t pushes = 0;
    Kcp k(1, s, [&](std::span<const std::uint8_t> d) {
      for (std::size_t at = 0; at + 24 <= d.size();) {
        SegmentHeader h = Kcp::decode_header(d.subspan(at));
        if (h.cmd == Kcp::kCmdPush) ++pushes;
        at += 24 + h.len;
      }
    });
    Bytes data(100 * k.mss());
    ASSERT_TRUE(k.send(data));
    k.update(100);
    // Nothing has been acknowledged. Without congestion control all 100 segments must be out by
    // now, and the exact count also shows that none was resent within these 10 ms.
    k.update(110);
    EXPECT_EQ(k.congestion_control(), cc);
    if (cc)
      EXPECT_LE(pushes, 2u);
    else
      EXPECT_EQ(pushes, 100u);
  }
}

TEST(KcpCore, MessageModeKeepsBoundariesAndRefusesOversizedMessages) {
  KcpSettings s;
  s.stream_mode = false;
  Link l(s, 1);
  const Bytes big = seeded_bytes(10 * 1176 + 5, 9), small = {1, 2, 3};
  ASSERT_TRUE(l.a.send(big));
  ASSERT_TRUE(l.a.send(small));
  // A message of 200 segments is refused, while the one of 11 above was taken; the refusal leaves
  // the two messages already queued intact.
  EXPECT_FALSE(l.a.send(Bytes(200 * 1176)));
  for (int i = 0; i < 200; ++i) l.step();
  Bytes buf(20000);
  ASSERT_EQ(l.b.peek_size(), big.size());
  EXPECT_EQ(l.b.recv(std::span(buf).first(100)), 0u);  // does not fit: stays queued
  ASSERT_EQ(l.b.recv(buf), big.size());
  EXPECT_TRUE(std::equal(big.begin(), big.end(), buf.begin()));
  ASSERT_EQ(l.b.recv(buf), small.size());
  EXPECT_EQ(buf[2], 3);
}

TEST(KcpCore, FullReceiveWindowStallsTheSenderUntilTheReaderCatchesUp) {
  KcpSettings s;
  s.send_window = s.recv_window = 128;
  Link l(s, 5);
  const Bytes data = seeded_bytes(400 * 1176, 4);
  std::size_t sent = 0;
  for (int i = 0; i < 300; ++i) {  // nobody reads b
    while (sent < data.size() && l.a.wait_send() < 256) {
      std::size_t n = std::min<std::size_t>(4096, data.size() - sent);
      l.a.send(std::span(data).subspan(sent, n));
      sent += n;
    }
    l.step();
  }
  EXPECT_EQ(l.b.peek_size(), 128u * 1176u);  // exactly one window, then the sender waits
  Bytes got;
  std::uint8_t buf[4096];
  for (int i = 0; i < 60000 && got.size() < data.size(); ++i) {
    while (sent < data.size() && l.a.wait_send() < 256) {
      std::size_t n = std::min<std::size_t>(4096, data.size() - sent);
      l.a.send(std::span(data).subspan(sent, n));
      sent += n;
    }
    l.step();
    while (std::size_t n = l.b.recv(buf)) got.insert(got.end(), buf, buf + n);
  }
  EXPECT_TRUE(got == data);
}

// Sequence numbers of the segments with command `cmd` in one datagram.
std::vector<std::uint32_t> sns_of(std::span<const std::uint8_t> d, std::uint8_t cmd) {
  std::vector<std::uint32_t> sns;
  for (std::size_t at = 0; at + Kcp::kOverhead <= d.size();) {
    SegmentHeader h = Kcp::decode_header(d.subspan(at));
    if (h.cmd == cmd) sns.push_back(h.sn);
    at += Kcp::kOverhead + h.len;
  }
  return sns;
}

// A peer that stops answering is given up on after the same time whether or not a
// round trip was measured; without a sample the resend schedule alone takes 886 s.
TEST(KcpCore, AnUnansweredSegmentMarksTheLinkDeadWithin131Seconds) {
  for (bool sampled : {false, true}) {
    std::uint32_t now = 1000;
    std::optional<std::uint32_t> sent_at;
    // In the sampled case the first push only serves to measure a round trip; the callback must
    // ignore it, or the time would run from the wrong segment.
    bool armed = !sampled;
    Kcp k(1, KcpSettings{}, [&](std::span<const std::uint8_t> d) {
      if (armed && !sent_at && !sns_of(d, Kcp::kCmdPush).empty()) sent_at = now;
    });
    k.update(now);
    if (sampled) {
      ASSERT_TRUE(k.send(Bytes{1}));
      k.update(now += 10);
      std::uint8_t ack[24];
      // Echoes the push's timestamp 5 ms later, giving an RTT of 5. Both sn 0 and una 1 report
      // segment 0 as arrived, so nothing is left waiting.
      Kcp::encode_header({1, Kcp::kCmdAck, 0, 1024, now, 0, 1, 0}, ack);
      ASSERT_EQ(k.input(ack, now + 5), InputResult::Accepted);
      ASSERT_EQ(k.wait_send(), 0u);
      ASSERT_EQ(k.rto(), 30u);
      armed = true;
    }
    ASSERT_TRUE(k.send(Bytes(10, 1)));
    // The limit of 1000 s lies beyond the 886 s of the resend schedule, so a core that gave up
    // only then would fail on the measured time below.
    while (!k.dead() && now < 1000 + 1'000'000) {
      k.update(now += 10);
      // Equality is sure to be hit, as the clock moves in steps of 10 and `sent_at` is one of its
      // values.
      if (sent_at && now - *sent_at == 120'000) {
        EXPECT_FALSE(k.dead()) << sampled;
      }
    }
    ASSERT_TRUE(sent_at);
    EXPECT_TRUE(k.dead());
    EXPECT_LE(now - *sent_at, 131'000u) << sampled;
  }
}

// With fast resend 2, a segment that two later acknowledgements passed over goes again
// at once, long before its time-out; one is not enough.
TEST(KcpCore, ASegmentPassedOverByTwoAcksIsResentAtOnce) {
  for (std::uint32_t passed : {1u, 2u}) {
    std::vector<std::uint32_t> pushed;
    Kcp k(1, KcpSettings{}, [&](std::span<const std::uint8_t> d) {
      for (auto sn : sns_of(d, Kcp::kCmdPush)) pushed.push_back(sn);
    });
    k.update(100);
    ASSERT_TRUE(k.send(Bytes(4 * k.mss())));
    k.update(110);
    ASSERT_EQ(pushed, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    pushed.clear();
    // una stays 0, so segment 0 is still missing; the acknowledgement of 1 passes over it once,
    // that of 2 a second time.
    for (std::uint32_t sn = 1; sn <= passed; ++sn) {
      std::uint8_t ack[24];
      Kcp::encode_header({1, Kcp::kCmdAck, 0, 1024, 110, sn, 0, 0}, ack);
      ASSERT_EQ(k.input(ack, 115), InputResult::Accepted);
    }
    // No `update` has moved the clock since the push, so a resend of 0 comes from the
    // acknowledgements, not from a time-out.
    k.flush();
    EXPECT_EQ(pushed, passed == 2 ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{})
        << passed;
  }
}

// The receive window is rcv_nxt .. rcv_nxt + window - 1: a segment inside it is kept and
// acknowledged while the reader is behind, the one past it neither (an acknowledged
// segment must never be dropped), and one window at most waits for the reader.
TEST(KcpCore, TheReceiveWindowTakesExactlyItsSegments) {
  KcpSettings s;
  s.recv_window = 128;
  std::vector<std::uint32_t> acked;
  Kcp k(3, s, [&](std::span<const std::uint8_t> d) {
    for (auto sn : sns_of(d, Kcp::kCmdAck)) acked.push_back(sn);
  });
  k.update(1);
  // Segments 0 to 127 fill the reader's queue and move rcv_nxt to 128; the window then spans 128
  // to 255, which are held behind them, and 256 lies past it. `Accepted` for 256 says only that
  // the datagram was well formed, not that it was kept.
  for (std::uint32_t sn = 0; sn <= 2 * 128; ++sn) {
    std::uint8_t d[25];
    Kcp::encode_header({3, Kcp::kCmdPush, 0, 1024, 0, sn, 0, 1}, d);
    d[24] = static_cast<std::uint8_t>(sn);
    ASSERT_EQ(k.input(d, 2), InputResult::Accepted);
  }
  k.flush();
  ASSERT_EQ(acked.size(), 2u * 128);  // 0 .. 255, not 256
  EXPECT_EQ(acked.back(), 255u);
  EXPECT_EQ(k.peek_size(), 128u);
  Bytes got;
  // Reading frees room, so the second 128 segments move up behind the first; the number in each
  // body byte shows the order.
  std::uint8_t buf[100];
  while (std::size_t n = k.recv(buf)) got.insert(got.end(), buf, buf + n);
  ASSERT_EQ(got.size(), 2u * 128);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<std::uint8_t>(i));
}

TEST(KcpCore, BadDatagramsAreRefusedWholeAndChangeNothing) {
  std::vector<Bytes> out;
  Kcp k(9, KcpSettings{},
        [&](std::span<const std::uint8_t> d) { out.emplace_back(d.begin(), d.end()); });
  auto seg = [](std::uint32_t conv, std::uint8_t cmd, std::uint32_t sn, std::uint32_t len_field,
                std::size_t body) {
    Bytes b(24 + body, 0xab);
    Kcp::encode_header({conv, cmd, 0, 1024, 0, sn, 0, len_field}, b.data());
    return b;
  };
  auto cat = [](Bytes x, const Bytes& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  const Bytes good = seg(9, Kcp::kCmdPush, 0, 4, 4);
  struct Case {
    const char* name;
    Bytes datagram;
    InputResult want;
  } cases[] = {
      {"empty", {}, InputResult::TooShort},
      {"23 bytes", Bytes(23, 0), InputResult::TooShort},
      {"good then a partial header", cat(good, Bytes(10, 0)), InputResult::TooShort},
      {"other conversation", seg(10, Kcp::kCmdPush, 0, 4, 4), InputResult::WrongConversation},
      {"good then other conversation", cat(good, seg(10, Kcp::kCmdAck, 0, 0, 0)),
       InputResult::WrongConversation},
      {"length beyond the datagram", seg(9, Kcp::kCmdPush, 0, 5, 4), InputResult::BadLength},
      {"huge length", seg(9, Kcp::kCmdPush, 0, 0xffffffffu, 4), InputResult::BadLength},
      {"command 80", seg(9, 80, 0, 0, 0), InputResult::UnknownCommand},
      {"command 85", seg(9, 85, 0, 0, 0), InputResult::UnknownCommand},
      {"good then unknown command", cat(good, seg(9, 0, 1, 0, 0)), InputResult::UnknownCommand},
  };
  // One core takes all cases in turn, so anything a refused datagram left behind could show in the
  // later ones.
  for (const auto& c : cases) {
    EXPECT_EQ(k.input(c.datagram, 1), c.want) << c.name;
    EXPECT_EQ(k.peek_size(), 0u) << c.name;  // the good segment in front was not applied
  }
  k.update(2);
  EXPECT_TRUE(out.empty());  // nothing to acknowledge
  EXPECT_EQ(k.input(good, 3), InputResult::Accepted);
  EXPECT_EQ(k.peek_size(), 4u);
}

// A peer's timestamp is outside input: acknowledgements whose RTT comes out near 2^31
// (an old or made-up timestamp) leave the retransmission time-out at its bound, without
// overflowing on the way (the undefined-behaviour sanitizer traps on that).
TEST(KcpCore, AnAckWithAHugeRttKeepsTheTimeoutBounded) {
  Kcp k(9, KcpSettings{}, [](std::span<const std::uint8_t>) {});
  // With ts 1 the RTT is 2147483631, 17 below 2^31, so even doubling it leaves the signed 32-bit
  // range. Several such samples in a row make the smoothed value large as well as the new one.
  const std::uint32_t now = 0x7ffffff0u;
  for (std::uint32_t ts : {1u, 2u, 0x40000000u, 3u}) {
    Bytes ack(24, 0);
    Kcp::encode_header({9, Kcp::kCmdAck, 0, 1024, ts, 0, 0, 0}, ack.data());
    EXPECT_EQ(k.input(ack, now), InputResult::Accepted);
    EXPECT_LE(k.rto(), 60000u);
    EXPECT_GE(k.rto(), 1u);
  }
}

TEST(KcpCore, ClockWrapAroundDoesNotStallTheStream) {
  // Timestamps and resend times are compared by signed difference; a clock that passes
  // 2^32 during the transfer must not look like time going backwards.
  KcpSettings s;
  Link l(s, 8);
  // Set before the first step, so the cores see no jump. The wrap lies 256 steps ahead, and a
  // time-out that reaches beyond it is a small number while the clock is still large.
  l.now = 0xffffff00u;
  l.loss = 0.05;
  const Bytes data = seeded_bytes(200 * 1024, 5);
  EXPECT_TRUE(transfer(l, data, 100000) == data);
}

}  // namespace
}  // namespace kcp_stream

namespace kcp_stream {
namespace {

TEST(KcpCore, EmptyPushSegmentsAreReadPast) {
  // A peer may send PUSH segments without data; reading over them must be harmless.
  for (bool stream : {true, false}) {
    KcpSettings s;
    s.stream_mode = stream;
    Kcp k(3, s, [](std::span<const std::uint8_t>) {});
    // One datagram: an empty segment at 0, the next header at 24 and its two bytes at 48.
    std::vector<std::uint8_t> d(24 * 2 + 2);
    Kcp::encode_header({3, Kcp::kCmdPush, 0, 1024, 0, 0, 0, 0}, d.data());
    Kcp::encode_header({3, Kcp::kCmdPush, 0, 1024, 0, 1, 0, 2}, d.data() + 24);
    d[48] = 'o';
    d[49] = 'k';
    ASSERT_EQ(k.input(d, 1), InputResult::Accepted);
    std::uint8_t buf[8];
    // In stream mode 0 means nothing to read, so the empty segment must be skipped within this
    // call; a reader looping until 0 would otherwise stop before "ok". In message mode 0 is the
    // length of the empty message, which this call consumes.
    std::size_t n = k.recv(buf);
    if (!stream) {
      EXPECT_EQ(n, 0u);  // the empty message
      n = k.recv(buf);
    }
    ASSERT_EQ(n, 2u) << stream;
    EXPECT_EQ(buf[0], 'o');
  }
}

TEST(KcpCore, EmptySegmentsDoNotFillTheStreamWindow) {
  KcpSettings s;
  s.recv_window = 128;
  std::vector<std::uint8_t> last_ack;
  Kcp k(3, s, [&](std::span<const std::uint8_t> d) { last_ack.assign(d.begin(), d.end()); });
  k.update(1);
  // 300 is more than the two windows of 128 that unread data can take up, and nobody calls `recv`;
  // una reaches 300 only if empty segments hold no room.
  for (std::uint32_t sn = 0; sn < 300; ++sn) {
    std::uint8_t d[24];
    Kcp::encode_header({3, Kcp::kCmdPush, 0, 1024, 0, sn, 0, 0}, d);
    ASSERT_EQ(k.input(d, 2), InputResult::Accepted);
  }
  k.flush();
  ASSERT_GE(last_ack.size(), 24u);
  EXPECT_EQ(Kcp::decode_header(last_ack).wnd, 128);  // still the whole window
  EXPECT_EQ(Kcp::decode_header(last_ack).una, 300u);
}

}  // namespace
}  // namespace kcp_stream
