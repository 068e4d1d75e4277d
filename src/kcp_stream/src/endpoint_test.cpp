#include "kcp_stream/endpoint.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "testing/asio_run.hpp"
#include "testing/testing.hpp"

namespace kcp_stream {
namespace {

using quillon_testing::run_async;
using quillon_testing::run_until;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

using quillon_testing::seeded_bytes;

Bytes packet(PacketType t, std::uint32_t conv, std::uint64_t nonce, const Bytes& body = {}) {
  Bytes d(kEndpointHeaderLen);
  encode_endpoint_header({t, conv, nonce}, d.data());
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

// Sees each datagram on its way; those it returns false for are lost.
using Tap = std::function<bool(const Datagram&)>;

// Moves every datagram of `from` into `to` that `tap` lets through.
asio::awaitable<void> pump(DatagramReceiver from, DatagramSender to, Tap tap) {
  for (;;) {
    auto d = co_await from.receive();
    if (!d) co_return;
    if (tap && !tap(*d)) continue;
    if (!co_await to.send(std::move(*d))) co_return;
  }
}

asio::awaitable<Result<std::size_t>> read_exact(jvq_common::ByteStream& s, Bytes& out,
                                                std::size_t n) {
  std::uint8_t buf[4096];
  while (out.size() < n) {
    auto r = co_await s.read_some(std::span(buf, std::min(sizeof buf, n - out.size())));
    if (!r) co_return std::unexpected(r.error());
    if (*r == 0) break;
    out.insert(out.end(), buf, buf + *r);
  }
  co_return out.size();
}

KcpEndpoint::Options accepting() {
  KcpEndpoint::Options o;
  o.accept = true;
  return o;
}

struct Pair {
  asio::io_context io;
  KcpEndpoint a, b;  // a connects, b accepts
  Tap tap_ab, tap_ba;
  explicit Pair(KcpEndpoint::Options a_options = {})
      : a(io.get_executor(), std::move(a_options)), b(io.get_executor(), accepting()) {
    a.start();
    b.start();
    auto through = [](const Tap& tap) {
      return [&tap](const Datagram& d) { return !tap || tap(d); };
    };
    asio::co_spawn(io, pump(std::move(*a.take_output_receiver()), b.input_sender(), through(tap_ab)),
                   asio::detached);
    asio::co_spawn(io, pump(std::move(*b.take_output_receiver()), a.input_sender(), through(tap_ba)),
                   asio::detached);
  }
  // Connected streams (a's, b's); none after a failure.
  std::pair<std::unique_ptr<jvq_common::ByteStream>, std::unique_ptr<jvq_common::ByteStream>>
  connect() {
    auto conv = run_async(io, a.connect(std::chrono::seconds(3)));
    if (!conv) {
      ADD_FAILURE() << conv.error().message;
      return {};
    }
    auto accepted = run_async(io, b.accept());
    if (!accepted || *accepted != *conv) {
      ADD_FAILURE() << "b accepted another conversation or none";
      return {};
    }
    auto sa = a.open_stream(*conv);
    auto sb = b.open_stream(*accepted);
    if (!sa || !sb) {
      ADD_FAILURE() << "open_stream failed";
      return {};
    }
    return {std::move(*sa), std::move(*sb)};
  }
};

TEST(KcpEndpoint, HeaderLayoutAndRefusedHeaders) {
  std::uint8_t out[kEndpointHeaderLen];
  encode_endpoint_header({PacketType::Accept, 0x04030201, 0x0c0b0a0908070605ull}, out);
  const std::uint8_t want[kEndpointHeaderLen] = {1, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(0, std::memcmp(out, want, sizeof out));
  auto h = decode_endpoint_header(out);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->type, PacketType::Accept);
  EXPECT_EQ(h->conv, 0x04030201u);
  EXPECT_EQ(h->nonce, 0x0c0b0a0908070605ull);

  auto with = [&](std::size_t at, std::uint8_t v) {
    Bytes b(out, out + sizeof out);
    b[at] = v;
    return b;
  };
  const Bytes refused[] = {Bytes(out, out + 13), {},         with(0, 0),   with(0, 2),
                           with(1, 0),           with(1, 5), with(1, 0xff)};
  for (const auto& b : refused) EXPECT_FALSE(decode_endpoint_header(b)) << b.size();
}

TEST(KcpEndpoint, CongestionControlIsTheOnlyDifference) {
  for (bool on : {true, false}) {
    KcpSettings s = settings_provider_for(on)(123);
    EXPECT_EQ(s.no_congestion_window, !on) << on;
    // Everything else is the one table.
    EXPECT_EQ(s.mtu, 1200u);
    EXPECT_EQ(s.send_window, 1024u);
    EXPECT_EQ(s.recv_window, 1024u);
    EXPECT_TRUE(s.nodelay);
    EXPECT_EQ(s.interval_ms, 10u);
    EXPECT_EQ(s.fast_resend, 2u);
    EXPECT_TRUE(s.stream_mode);
  }
}

TEST(KcpEndpoint, ConversationCarriesBothDirectionsAndCloseEndsThePeersStream) {
  Pair p;
  auto [sa, sb] = p.connect();
  const Bytes ab = seeded_bytes(3 << 20, 1), ba = seeded_bytes(300 << 10, 2);
  Bytes got_b, got_a;
  auto write = [](jvq_common::ByteStream& s, const Bytes& d) -> asio::awaitable<void> {
    auto r = co_await s.write_all(d);
    EXPECT_TRUE(r) << r.error().message;
  };
  asio::co_spawn(p.io, write(*sa, ab), asio::detached);
  asio::co_spawn(p.io, write(*sb, ba), asio::detached);
  asio::co_spawn(p.io, read_exact(*sa, got_a, ba.size()), asio::detached);
  auto n = run_async(p.io, read_exact(*sb, got_b, ab.size()), std::chrono::seconds(30));
  ASSERT_TRUE(n);
  EXPECT_TRUE(got_b == ab);
  ASSERT_TRUE(run_until(p.io, [&] { return got_a.size() == ba.size(); }));
  EXPECT_TRUE(got_a == ba);

  sa.reset();  // closes a's side
  Bytes rest;
  auto end = run_async(p.io, read_exact(*sb, rest, 1));
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);
  EXPECT_EQ(p.b.drops().total(), 0u);
}

TEST(KcpEndpoint, ConnectIsResentAtGrowingGapsUntilTheTimeOut) {
  asio::io_context io;
  KcpEndpoint ep(io.get_executor());
  ep.start();
  std::vector<Clock::time_point> sent;
  auto capture = [&](DatagramReceiver rx) -> asio::awaitable<void> {
    for (;;) {
      auto d = co_await rx.receive();
      if (!d) co_return;
      auto h = decode_endpoint_header(*d);
      if (h && h->type == PacketType::Connect) sent.push_back(Clock::now());
    }
  };
  asio::co_spawn(io, capture(std::move(*ep.take_output_receiver())), asio::detached);
  auto start = Clock::now();
  auto r = run_async(io, ep.connect(std::chrono::milliseconds(2100)));
  auto took = Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "KCP connect timed out");
  EXPECT_GE(took, std::chrono::milliseconds(2100));
  // Sent at 0, 250, 625, 1187 and 2030 ms: gaps of 250 ms, then 1.5 times the last.
  ASSERT_EQ(sent.size(), 5u);
  // A packet is seen here at or after it was sent, so the lower bound is on the time
  // since the start (a late sighting of one packet must not shorten the next gap).
  const int want[] = {250, 375, 562, 843};
  int due = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    due += want[i];
    auto since_start =
        std::chrono::duration_cast<std::chrono::milliseconds>(sent[i + 1] - start).count();
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(sent[i + 1] - sent[i]).count();
    EXPECT_GE(since_start, due - 2) << i;
    EXPECT_LE(gap, want[i] + (QUILLON_INSTRUMENTED ? 250 : 80)) << i;
  }
}

TEST(KcpEndpoint, LaterConnectGapsStayAtOneSecond) {
  asio::io_context io;
  KcpEndpoint ep(io.get_executor());
  ep.start();
  std::vector<Clock::time_point> sent;
  auto capture = [&](DatagramReceiver rx) -> asio::awaitable<void> {
    while (auto d = co_await rx.receive()) sent.push_back(Clock::now());
  };
  asio::co_spawn(io, capture(std::move(*ep.take_output_receiver())), asio::detached);
  // The seventh send is due at 4030 ms and an eighth at 5030: a deadline between them
  // leaves room for a loaded machine's timer lag.
  auto start = Clock::now();
  auto r = run_async(io, ep.connect(std::chrono::milliseconds(4500)));
  ASSERT_FALSE(r);
  ASSERT_EQ(sent.size(), 7u);  // ..., 2030, 3030, 4030
  for (std::size_t i = 5; i < 7; ++i) {
    // The lower bound is on the time since the start: a packet seen late here must not
    // shorten the gap to the next one.
    auto since_start =
        std::chrono::duration_cast<std::chrono::milliseconds>(sent[i] - start).count();
    EXPECT_GE(since_start, 2030 + 1000 * static_cast<long>(i - 4) - 2) << i;
    // Uncapped, the next gap would be 1.5 times 843 ms.
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(sent[i] - sent[i - 1]).count();
    EXPECT_LE(gap, QUILLON_INSTRUMENTED ? 1250 : 1200);
  }
}

TEST(KcpEndpoint, AnAnswerWithAnotherNonceIsRefusedAndTheRightOneIsTaken) {
  asio::io_context io;
  KcpEndpoint ep(io.get_executor());
  ep.start();
  auto tx = ep.input_sender();
  auto answer = [&](DatagramReceiver rx) -> asio::awaitable<void> {
    auto d = co_await rx.receive();
    auto h = decode_endpoint_header(*d);
    EXPECT_TRUE(h && h->type == PacketType::Connect);
    std::vector<Datagram> replies = {
        packet(PacketType::Accept, h->conv, h->nonce ^ 1),           // a stale attempt's answer
        packet(PacketType::Accept, h->conv + 1, h->nonce),           // another conversation
        packet(PacketType::Data, h->conv, h->nonce + 7, Bytes(24)),  // stale segments
        packet(PacketType::Accept, h->conv, h->nonce),
    };
    for (auto& reply : replies) co_await tx.send(std::move(reply));
    while (co_await rx.receive()) {}
  };
  asio::co_spawn(io, answer(std::move(*ep.take_output_receiver())), asio::detached);
  auto r = run_async(io, ep.connect(std::chrono::seconds(2)));
  ASSERT_TRUE(r) << r.error().message;
  DropCounts d = ep.drops();
  EXPECT_EQ(d.stale_nonce, 2u);
  EXPECT_EQ(d.unknown_conversation, 1u);
  EXPECT_EQ(d.total(), 3u);
}

TEST(KcpEndpoint, ConnectFailsWhenNobodyTakesTheOutput) {
  asio::io_context io;
  KcpEndpoint ep(io.get_executor());
  ep.start();
  ep.take_output_receiver().reset();  // the receiving end is gone
  EXPECT_FALSE(ep.take_output_receiver());
  auto r = run_async(io, ep.connect(std::chrono::seconds(1)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "send connect packet failed");
  const auto* cause = r.error().detail_as<jvq_common::Error>();
  ASSERT_NE(cause, nullptr);
  EXPECT_FALSE(cause->message.empty());
}

TEST(KcpEndpoint, BadDatagramsAreCountedAndTheConversationGoesOn) {
  Pair p;
  std::optional<EndpointHeader> seen;
  p.tap_ab = [&](const Datagram& d) {
    if (auto h = decode_endpoint_header(d); h && h->type == PacketType::Data) seen = h;
    return true;
  };
  auto [sa, sb] = p.connect();
  auto w = run_async(p.io, sa->write_all(Bytes{1, 2, 3}));
  ASSERT_TRUE(w);
  Bytes got;
  ASSERT_TRUE(run_async(p.io, read_exact(*sb, got, 3)));
  ASSERT_TRUE(seen);
  const std::uint32_t conv = seen->conv;
  const std::uint64_t nonce = seen->nonce;

  auto seg = [&](std::uint32_t kconv, std::uint8_t cmd, std::uint32_t len_field, std::size_t body) {
    Bytes b(24 + body, 0);
    Kcp::encode_header({kconv, cmd, 0, 1024, 0, 100, 0, len_field}, b.data());
    return b;
  };
  Bytes header_only = packet(PacketType::Data, conv, nonce);
  header_only.resize(13);
  struct Case {
    const char* name;
    Bytes datagram;
    std::uint64_t DropCounts::*counter;
  } cases[] = {
      {"13 bytes", header_only, &DropCounts::bad_header},
      {"other version",
       [&] {
         auto b = packet(PacketType::Data, conv, nonce, seg(conv, 81, 0, 0));
         b[0] = 9;
         return b;
       }(),
       &DropCounts::bad_header},
      {"unknown type",
       [&] {
         auto b = packet(PacketType::Data, conv, nonce);
         b[1] = 77;
         return b;
       }(),
       &DropCounts::bad_header},
      {"unknown conversation", packet(PacketType::Data, conv + 1, nonce, seg(conv + 1, 81, 0, 0)),
       &DropCounts::unknown_conversation},
      {"stale nonce", packet(PacketType::Data, conv, ~nonce, seg(conv, 81, 0, 0)),
       &DropCounts::stale_nonce},
      {"close with a stale nonce", packet(PacketType::Close, conv, nonce + 1),
       &DropCounts::stale_nonce},
      {"segments of another conv",
       packet(PacketType::Data, conv, nonce, seg(conv ^ 0x100, 81, 0, 0)),
       &DropCounts::wrong_conversation},
      {"segment longer than the datagram",
       packet(PacketType::Data, conv, nonce, seg(conv, 81, 50, 10)), &DropCounts::bad_segment},
      {"unknown command", packet(PacketType::Data, conv, nonce, seg(conv, 99, 0, 0)),
       &DropCounts::bad_segment},
      {"short segment", packet(PacketType::Data, conv, nonce, Bytes(10)), &DropCounts::bad_segment},
      {"connect to a side that does not accept", packet(PacketType::Connect, 5, 5),
       &DropCounts::unexpected},
  };
  auto tx_b = p.b.input_sender();
  auto tx_a = p.a.input_sender();
  for (auto& c : cases) {
    DropCounts before = (c.counter == &DropCounts::unexpected ? p.a : p.b).drops();
    auto& tx = c.counter == &DropCounts::unexpected ? tx_a : tx_b;
    ASSERT_TRUE(run_async(p.io, tx.send(c.datagram)));
    ASSERT_TRUE(run_until(
        p.io,
        [&] {
          DropCounts now = (c.counter == &DropCounts::unexpected ? p.a : p.b).drops();
          return now.*(c.counter) == before.*(c.counter) + 1 && now.total() == before.total() + 1;
        },
        std::chrono::seconds(2)))
        << c.name;
  }
  // The stream was not disturbed: more data arrives in order and it is not closed.
  ASSERT_TRUE(run_async(p.io, sa->write_all(Bytes{4, 5})));
  ASSERT_TRUE(run_async(p.io, read_exact(*sb, got, 5)));
  EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 5}));
}

// The accept can be lost: the connect sent again is answered again.
TEST(KcpEndpoint, ARepeatedConnectIsAnsweredAgain) {
  Pair p;
  int connects = 0;
  bool dropped = false;
  p.tap_ab = [&](const Datagram& d) {
    if (auto h = decode_endpoint_header(d); h && h->type == PacketType::Connect) ++connects;
    return true;
  };
  p.tap_ba = [&](const Datagram& d) {
    auto h = decode_endpoint_header(d);
    if (dropped || !h || h->type != PacketType::Accept) return true;
    dropped = true;
    return false;
  };
  auto [sa, sb] = p.connect();
  ASSERT_TRUE(sa && sb);
  EXPECT_TRUE(dropped);
  EXPECT_GE(connects, 2);
  EXPECT_EQ(p.b.drops().total(), 0u);
  ASSERT_TRUE(run_async(p.io, sa->write_all(Bytes{1, 2})));
  Bytes got;
  ASSERT_TRUE(run_async(p.io, read_exact(*sb, got, 2)));
  EXPECT_EQ(got, (Bytes{1, 2}));
}

// Connects nobody accepted yet are answered up to the limit; more are refused until
// accept() takes one.
TEST(KcpEndpoint, PendingAcceptsAreBoundedUntilOneIsTaken) {
  asio::io_context io;
  KcpEndpoint ep(io.get_executor(), accepting());
  ep.start();
  const std::size_t limit = accepting().max_pending_accepts;
  ASSERT_EQ(limit, 16u);
  std::vector<std::uint32_t> answered;
  auto collect = [&](DatagramReceiver rx) -> asio::awaitable<void> {
    while (auto d = co_await rx.receive())
      if (auto h = decode_endpoint_header(*d); h && h->type == PacketType::Accept)
        answered.push_back(h->conv);
  };
  asio::co_spawn(io, collect(std::move(*ep.take_output_receiver())), asio::detached);
  auto tx = ep.input_sender();
  auto connect_as = [&](std::uint32_t conv) {
    return run_async(io, tx.send(packet(PacketType::Connect, conv, conv * 7)));
  };
  for (std::uint32_t conv = 1; conv <= limit + 1; ++conv) ASSERT_TRUE(connect_as(conv));
  ASSERT_TRUE(run_until(io, [&] { return answered.size() + ep.drops().total() == limit + 1; }));
  EXPECT_EQ(answered.size(), limit);
  EXPECT_EQ(ep.drops().unexpected, 1u);
  EXPECT_EQ(std::count(answered.begin(), answered.end(), limit + 1), 0);

  auto first = run_async(io, ep.accept());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1u);
  ASSERT_TRUE(connect_as(limit + 1));
  ASSERT_TRUE(run_until(io, [&] { return answered.size() == limit + 1; }));
  EXPECT_EQ(answered.back(), limit + 1);
  EXPECT_EQ(ep.drops().total(), 1u);
}

// A peer that stops answering ends the conversation's blocked reader and writer within
// 131 s, whether or not a round trip was measured; until then the writer waits with two
// windows queued. The connecting endpoint runs on the test's clock.
TEST(KcpEndpoint, ALinkDeclaredDeadEndsTheBlockedReaderAndWriter) {
  for (bool sampled : {false, true}) {
    std::atomic<std::uint32_t> now{5000}, reads{0};
    KcpEndpoint::Options o;
    o.clock = [&] {
      ++reads;
      return now.load();
    };
    Pair p(o);
    auto [sa, sb] = p.connect();
    ASSERT_TRUE(sa && sb);
    if (sampled) {
      // b acknowledges the byte before it answers, so a has a round trip when the
      // answer arrives.
      ASSERT_TRUE(run_async(p.io, sa->write_all(Bytes{1})));
      Bytes got;
      ASSERT_TRUE(run_async(p.io, read_exact(*sb, got, 1)));
      ASSERT_TRUE(run_async(p.io, sb->write_all(Bytes{2})));
      ASSERT_TRUE(run_async(p.io, read_exact(*sa, got, 2)));
    }
    bool pushed = false;
    p.tap_ab = [&](const Datagram&) {
      pushed = true;
      return false;
    };
    p.tap_ba = [](const Datagram&) { return false; };
    const std::uint32_t cut = now;

    std::optional<Result<void>> wrote;
    std::optional<Result<std::size_t>> read;
    std::uint32_t wrote_at = 0, read_at = 0;
    // Three windows of segments: two are taken, the writer waits with the third.
    const Bytes data(3 * 1024 * 1176, 7);
    auto write = [&]() -> asio::awaitable<void> {
      wrote = co_await sa->write_all(data);
      wrote_at = now;
    };
    auto read_one = [&]() -> asio::awaitable<void> {
      std::uint8_t buf[16];
      read = co_await sa->read_some(buf);
      read_at = now;
    };
    asio::co_spawn(p.io, write(), asio::detached);
    asio::co_spawn(p.io, read_one(), asio::detached);
    // Two ticks of a's timer at time `t` (nothing else reads a's clock: a gets no
    // datagrams).
    auto ticks_at = [&](std::uint32_t t) {
      now = t;
      const std::uint32_t before = reads;
      return run_until(p.io, [&] { return reads >= before + 2 && pushed; });
    };
    ASSERT_TRUE(ticks_at(cut));
    ASSERT_TRUE(ticks_at(cut + 120'000));
    EXPECT_FALSE(wrote) << sampled;
    EXPECT_FALSE(read) << sampled;
    for (std::uint32_t t = cut + 121'000; t <= cut + 140'000 && !(wrote && read); t += 1000)
      ASSERT_TRUE(ticks_at(t));
    ASSERT_TRUE(wrote && read) << "still blocked at 140 s, sampled " << sampled;
    ASSERT_FALSE(*wrote);
    EXPECT_EQ(wrote->error().message, "KCP peer stopped answering");
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error().message, "KCP peer stopped answering");
    EXPECT_LE(wrote_at - cut, 131'000u) << sampled;
    EXPECT_LE(read_at - cut, 131'000u) << sampled;
  }
}

}  // namespace
}  // namespace kcp_stream
