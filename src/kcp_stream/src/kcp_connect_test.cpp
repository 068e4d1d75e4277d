#include "kcp_stream/kcp_connect.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <random>
#include <set>

#include <nlohmann/json.hpp>
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/options.hpp"
#include "testing/asio_run.hpp"
#include "testing/carriers.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace kcp_stream {
namespace {

using quillon_testing::run_async;
using quillon_testing::run_until;
using udp = asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
namespace log = jvq_common::log;

SharedUdpSocket bound(asio::io_context& io) {
  auto s = std::make_shared<udp::socket>(asio::make_strand(io),
                                         udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return s;
}

// Two loopback sockets connected to each other.
std::pair<SharedUdpSocket, SharedUdpSocket> socket_pair(asio::io_context& io) {
  auto a = bound(io), b = bound(io);
  a->connect(b->local_endpoint());
  b->connect(a->local_endpoint());
  return {a, b};
}

std::shared_ptr<log::MemorySink> capture_log() {
  auto sink = std::make_shared<log::MemorySink>();
  log::install_sink(sink, true);
  return sink;
}

std::size_t count_lines(const log::MemorySink& sink, std::string_view target,
                        std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& e : sink.entries())
    if (e.target == target && e.level == log::Level::Debug && e.message.starts_with(prefix)) ++n;
  return n;
}

struct Connected {
  std::optional<KcpConnection> client;
  std::optional<jvq_common::ConnStream> server;
};

// kcp_connect on `a` against kcp_accept on `b`.
Connected connect_pair(asio::io_context& io, SharedUdpSocket a, SharedUdpSocket b,
                       PunchFn punch = nullptr) {
  Connected out;
  auto accept = [](SharedUdpSocket s, Connected& out) -> asio::awaitable<void> {
    auto r = co_await kcp_accept(s, 5000);
    EXPECT_TRUE(r) << r.error().message;
    if (r) out.server.emplace(std::move(*r));
  };
  asio::co_spawn(io, accept(b, out), asio::detached);
  auto r = run_async(io, kcp_connect("UDP", a, 5000, {}, std::move(punch)));
  EXPECT_TRUE(r) << r.error().message;
  if (r) out.client.emplace(std::move(*r));
  EXPECT_TRUE(run_until(io, [&] { return out.server.has_value(); }));
  return out;
}

asio::awaitable<std::optional<Bytes>> next_frame(jvq_common::ConnStream& s) {
  auto r = co_await jvq_common::stream_poll_next(s);
  if (!r || !*r) co_return std::nullopt;
  auto& buf = **r;
  co_return Bytes(buf.data(), buf.data() + buf.size());
}

TEST(KcpConnect, FramesTravelBothWaysAndTheLabelComesBack) {
  asio::io_context io;
  auto [a, b] = socket_pair(io);
  int punches = 0;
  PunchFn punch = [&](SharedUdpSocket s) -> asio::awaitable<Result<void>> {
    ++punches;
    EXPECT_EQ(s, a);
    co_return Result<void>{};
  };
  auto c = connect_pair(io, a, b, punch);
  ASSERT_TRUE(c.client && c.server);
  EXPECT_EQ(punches, 1);
  EXPECT_EQ(c.client->second, "UDP");
  auto& client = c.client->first;
  const auto local = client.connection_info().local_addr;
  ASSERT_TRUE(local);
  EXPECT_EQ(local->port(), a->local_endpoint().port());
  EXPECT_EQ(local->address(), a->local_endpoint().address());
  ASSERT_NE(quillon_testing::tcp_carrier(client), nullptr);
  EXPECT_EQ(quillon_testing::tcp_carrier(client)->socket().lowest_layer(), nullptr);
  EXPECT_FALSE(client.stream_key()->has_value());

  // Late punch probes reach the accepting socket and are ignored.
  for (int i = 0; i < 3; ++i) a->send(asio::buffer(Bytes(12, 0x55)));

  Bytes big(200000);
  std::mt19937 r(3);
  for (auto& x : big) x = static_cast<std::uint8_t>(r());
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_bytes(client, big)));
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_bytes(client, Bytes{7})));
  auto f1 = run_async(io, next_frame(*c.server));
  auto f2 = run_async(io, next_frame(*c.server));
  ASSERT_TRUE(f1 && f2);
  EXPECT_TRUE(*f1 == big);
  EXPECT_EQ(*f2, Bytes{7});
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_bytes(*c.server, Bytes{1, 2})));
  auto back = run_async(io, next_frame(client));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (Bytes{1, 2}));

  // A receive deadline abandons the wait and loses nothing.
  auto late =
      run_async(io, jvq_common::stream_next_budgeted(
                        client, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "deadline has elapsed");
  ASSERT_TRUE(run_async(io, jvq_common::stream_send_bytes(*c.server, Bytes{9})));
  auto after = run_async(io, next_frame(client));
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, Bytes{9});
}

TEST(KcpConnect, ThePunchErrorIsLoggedAsItIsAndReturned) {
  auto sink = capture_log();
  asio::io_context io;
  auto [a, b] = socket_pair(io);
  PunchFn punch = [](SharedUdpSocket) -> asio::awaitable<Result<void>> {
    co_return jvq_common::fail(jvq_common::ErrorKind::TimedOut, "punch timed out");
  };
  auto r = run_async(io, kcp_connect("IPv6", a, 1000, {}, punch));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "punch timed out");
  EXPECT_EQ(count_lines(*sink, "libcorvella::client", "punch timed out"), 1u);
  EXPECT_EQ(count_lines(*sink, "libcorvella::kcp_stream", ""), 0u);  // no loop was started
}

TEST(KcpConnect, AFailedConnectLeavesNoLoopRunning) {
  auto sink = capture_log();
  asio::io_context io;
  auto [a, b] = socket_pair(io);  // b never answers
  auto start = std::chrono::steady_clock::now();
  auto r = run_async(io, kcp_connect("UDP", a, 400, {}, nullptr));
  ASSERT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(r.error().message, "KCP connect timed out");
  EXPECT_EQ(count_lines(*sink, "libcorvella::client",
                        "Failed to connect KCP stream: KCP connect timed out"),
            1u);
  EXPECT_TRUE(run_until(io, [&] {
    return count_lines(*sink, "libcorvella::kcp_stream", "KCP io loop received stop signal") == 1;
  }));
  // Every task has ended: the context runs out of work.
  EXPECT_TRUE(run_until(io, [&] { return io.stopped(); }));
  EXPECT_EQ(a.use_count(), 1);
}

TEST(KcpConnect, DroppingTheConnectionStopsTheLoopAndEndsThePeersStream) {
  auto sink = capture_log();
  asio::io_context io;
  auto [a, b] = socket_pair(io);
  auto c = connect_pair(io, a, b);
  ASSERT_TRUE(c.client && c.server);
  EXPECT_EQ(count_lines(*sink, "libcorvella::kcp_stream", "KCP io loop received stop signal"), 0u);
  c.client.reset();
  EXPECT_TRUE(run_until(io, [&] {
    return count_lines(*sink, "libcorvella::kcp_stream", "KCP io loop received stop signal") == 1;
  }));
  auto end = run_async(io, jvq_common::stream_poll_next(*c.server));
  ASSERT_TRUE(end);
  EXPECT_FALSE(end->has_value());  // the close packet went out before the loop ended
}

// Answers the connect on the raw peer socket, then counts the KCP data segments that
// arrive before we acknowledge anything: the whole first write when congestion control
// is off, a congestion window of one or two segments when it is on.
std::size_t first_flight(asio::io_context& io, SharedUdpSocket a, SharedUdpSocket b,
                         jvq_common::KcpPolicy policy) {
  std::set<std::uint32_t> pushes;  // sequence numbers, so resends count once
  auto peer = [&]() -> asio::awaitable<void> {
    std::array<std::uint8_t, 1500> buf;
    auto [ec, n] =
        co_await b->async_receive(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    auto h = decode_endpoint_header(std::span(buf.data(), n));
    if (ec || !h || h->type != PacketType::Connect) co_return;
    std::array<std::uint8_t, kEndpointHeaderLen> answer;
    encode_endpoint_header({PacketType::Accept, h->conv, h->nonce}, answer.data());
    co_await b->async_send(asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
    asio::steady_timer t(co_await asio::this_coro::executor);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    b->non_blocking(true);
    while (std::chrono::steady_clock::now() < until) {
      boost::system::error_code rec;
      std::size_t m = b->receive(asio::buffer(buf), 0, rec);
      if (rec) {
        t.expires_after(std::chrono::milliseconds(1));
        co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
        continue;
      }
      auto dh = decode_endpoint_header(std::span(buf.data(), m));
      if (!dh || dh->type != PacketType::Data) continue;
      for (std::size_t at = kEndpointHeaderLen; at + Kcp::kOverhead <= m;) {
        SegmentHeader sh = Kcp::decode_header(std::span(buf.data() + at, m - at));
        if (sh.cmd == Kcp::kCmdPush) pushes.insert(sh.sn);
        at += Kcp::kOverhead + sh.len;
      }
    }
  };
  asio::co_spawn(io, peer(), asio::detached);
  auto c = run_async(io, kcp_connect("UDP", a, 3000, policy, nullptr));
  EXPECT_TRUE(c);
  if (!c) return 0;
  pushes.clear();
  Bytes data(100 * 1176, 1);
  EXPECT_TRUE(run_async(io, jvq_common::stream_send_bytes(c->first, data)));
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(350);
  while (std::chrono::steady_clock::now() < until) io.run_one_for(std::chrono::milliseconds(5));
  return pushes.size();
}

// The caller's policy decides, with no settings read: the settings say the opposite.
TEST(KcpConnect, CongestionControlAsThePolicySays) {
  for (bool on : {true, false}) {
    quillon_testing::TempDir home;
    quillon_testing::ScopedEnv env("HOME", home.path().string());
    quillon_testing::reset_process_state_for_tests();
    jvq_common::config::apply_custom_client_settings(
        nlohmann::json{{"allow-kcp-congestion-control", on ? "N" : "Y"}}, true);
    asio::io_context io;
    auto [a, b] = socket_pair(io);
    std::size_t pushes = first_flight(io, a, b, jvq_common::KcpPolicy{on});
    if (on)
      EXPECT_LE(pushes, 2u);
    else
      EXPECT_GE(pushes, 100u);  // the whole write, frame header included
    quillon_testing::reset_process_state_for_tests();
  }
}

struct LoopRig {
  asio::io_context io;
  SharedUdpSocket a, b;
  std::shared_ptr<DatagramChannel> in, out;
  StopSender stop;
  LoopRig() {
    std::tie(a, b) = socket_pair(io);
    in = std::make_shared<DatagramChannel>(io.get_executor(), 16);
    out = std::make_shared<DatagramChannel>(io.get_executor(), 16);
    auto [tx, rx] = make_stop_signal(io.get_executor());
    stop = std::move(tx);
    asio::co_spawn(io, kcp_stream_loop(a, DatagramSender(in), DatagramReceiver(out), std::move(rx)),
                   asio::detached);
  }
  // The next datagram the loop hands to the endpoint.
  Datagram next_input() {
    return quillon_testing::run_async(io, in->async_receive(asio::use_awaitable), kWait);
  }
  // The next datagram the peer socket receives; its size.
  std::size_t next_at_peer() {
    std::array<std::uint8_t, 64> buf;
    return quillon_testing::run_async(io, b->async_receive(asio::buffer(buf), asio::use_awaitable),
                                      kWait);
  }
  static constexpr std::chrono::seconds kWait{10};
};

TEST(KcpStreamLoop, DatagramsShorterThanTheHeaderNeverReachTheEndpoint) {
  LoopRig rig;
  for (std::size_t n : {12, 13, 14, 1500})
    rig.b->send(asio::buffer(Bytes(n, static_cast<std::uint8_t>(n))));
  std::vector<std::size_t> got;
  for (int i = 0; i < 2; ++i) got.push_back(rig.next_input().size());
  EXPECT_EQ(got, (std::vector<std::size_t>{14, 1500}));
  // And the other way: what the endpoint queues goes out.
  rig.out->try_send(boost::system::error_code{}, Datagram(20, 1));
  EXPECT_EQ(rig.next_at_peer(), 20u);
}

TEST(KcpStreamLoop, SendErrorsAreLossAndLoggedOncePerWindow) {
  auto sink = capture_log();
  LoopRig rig;
  ASSERT_EQ(::shutdown(rig.a->native_handle(), SHUT_WR), 0);  // every send now fails
  const auto t_start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) rig.out->try_send(boost::system::error_code{}, Datagram(20, 1));
  ASSERT_TRUE(run_until(rig.io, [&] { return !rig.out->ready(); }));
  // Give the loop time to try them all (10 ms pause after each).
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  while (std::chrono::steady_clock::now() < until) rig.io.run_one_for(std::chrono::milliseconds(5));
  EXPECT_EQ(count_lines(*sink, "libcorvella::kcp_stream", "KCP send error"), 1u);
  EXPECT_EQ(
      count_lines(*sink, "libcorvella::kcp_stream", "KCP send error x1 (treated as loss), last: "),
      1u);
  // Errors keep coming; once the 5 s window has passed the next one writes a line with
  // everything counted since the first.
  std::size_t attempts = 5;
  auto window_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(5300);
  while (count_lines(*sink, "libcorvella::kcp_stream", "KCP send error") < 2 &&
         std::chrono::steady_clock::now() < window_end + std::chrono::seconds(2)) {
    if (rig.out->try_send(boost::system::error_code{}, Datagram(20, 1))) ++attempts;
    rig.io.run_one_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(count_lines(*sink, "libcorvella::kcp_stream", "KCP send error"), 2u);
  EXPECT_GE(std::chrono::steady_clock::now() - t_start, std::chrono::seconds(5));
  std::string second;
  for (const auto& e : sink->entries())
    if (e.message.starts_with("KCP send error")) second = e.message;
  std::size_t count = std::stoul(second.substr(std::string("KCP send error x").size()));
  EXPECT_GT(count, 5u);  // the errors in between were counted, not written
  EXPECT_LE(count, attempts);
  // The loop is still alive and still reads.
  rig.b->send(asio::buffer(Bytes(30, 2)));
  EXPECT_EQ(rig.next_input().size(), 30u);
  rig.stop.stop();
  EXPECT_TRUE(run_until(rig.io, [&] {
    return count_lines(*sink, "libcorvella::kcp_stream", "KCP io loop received stop signal") == 1;
  }));
}

TEST(KcpStreamLoop, ReceiveErrorsAreLossAndTheLoopGoesOn) {
  auto sink = capture_log();
  LoopRig rig;
  auto peer = rig.b->local_endpoint();
  rig.b->close();  // the peer's port is closed: sends draw ICMP errors, seen on receive
  for (int i = 0; i < 3; ++i) rig.out->try_send(boost::system::error_code{}, Datagram(20, 1));
  EXPECT_TRUE(run_until(rig.io, [&] {
    return count_lines(*sink, "libcorvella::kcp_stream",
                       "KCP recv error x1 (treated as loss), last: ") == 1;
  }));
  // A new peer on the same port is heard again.
  udp::socket again(rig.io, peer);
  again.send_to(asio::buffer(Bytes(40, 3)), rig.a->local_endpoint());
  EXPECT_EQ(rig.next_input().size(), 40u);
}

}  // namespace
}  // namespace kcp_stream
