#include "jvq_common/transport/tcp.hpp"

#include <gtest/gtest.h>

#include "jvq_common/transport/timeout.hpp"
#include "testing/asio_run.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using quillon_testing::run_async;

TEST(ParseHostPort, Table) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::int32_t>> want;
  } cases[] = {
      {"srvhost:21116", std::pair<std::string, std::int32_t>{"srvhost", 21116}},
      {"srvhost", std::nullopt},
      {"srvhost:0", std::nullopt},
      {"srvhost:-5", std::nullopt},
      {"srvhost:+7", std::pair<std::string, std::int32_t>{"srvhost", 7}},
      {"host:1:2", std::nullopt},
      {"2001:db8::1", std::nullopt},
      {"[2001:db8::1]:21117", std::pair<std::string, std::int32_t>{"[2001:db8::1]", 21117}},
      {"[2001:db8::1]", std::nullopt},
      {"srvhost:99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_host_port(c.text), c.want) << c.text;
  EXPECT_TRUE(is_ipv6_with_port("fe80::1"));
  EXPECT_TRUE(is_ipv6_with_port("[fe80::1]:80"));
  EXPECT_FALSE(is_ipv6_with_port("10.0.0.1:80"));
  EXPECT_FALSE(is_ipv6_with_port("[fe80::1]"));
  EXPECT_FALSE(is_ipv6_with_port("1:::2"));
  EXPECT_FALSE(is_ipv6_with_port("[fe80::1]:"));
  EXPECT_TRUE(is_ipv6_with_port("1:2:3:4:5:6:7:8:9"));  // the pattern does not count groups
  // Long hostile text is answered at once (a backtracking matcher would not).
  std::string hostile;
  for (int i = 0; i < 20000; ++i) hostile += "ab:";
  EXPECT_FALSE(is_ipv6_with_port(hostile + "!"));
}

TEST(TimeoutAfterMs, DeadlineOverflowIsThirtyYears) {
  auto d = deadline_after_ms(~std::uint64_t{0});
  auto ahead = d - std::chrono::steady_clock::now();
  EXPECT_GT(ahead, std::chrono::hours(24 * 365 * 29));
  EXPECT_LT(ahead, std::chrono::hours(24 * 365 * 31));
}

TEST(ConnectFramedTcp, RefusedPortNamesTheTarget) {
  asio::io_context io;
  const quillon_testing::HeldPort nobody;  // held and never listening
  const std::string target = nobody.address();
  auto r = run_async(io, connect_framed_tcp(target, {}, 2000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to connect to " + target);
}

TEST(ConnectFramedTcp, UnusableTargetText) {
  asio::io_context io;
  auto r = run_async(io, connect_framed_tcp("no-port-here", {}, 2000));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "invalid socket address");
}

TEST(ConnectFramedTcp, FallsThroughToTheAddressThatAnswers) {
  // localhost resolves to ::1 and 127.0.0.1; only the IPv4 one listens.
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  auto r = run_async(
      io, connect_framed_tcp("localhost:" + std::to_string(a.local_endpoint().port()), {}, 2000));
  ASSERT_TRUE(r) << r.error().message;
  const auto local = r->connection_info().local_addr;
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->address().is_v4());
  EXPECT_TRUE(local->address().is_loopback());
}

TEST(ConnectFramedTcp, ConnectThatHangsTimesOut) {
  asio::io_context io;
  testing::BlackHole hole(io);
  auto ep = hole.ep;
  auto start = std::chrono::steady_clock::now();
  auto r = run_async(io, connect_framed_tcp(endpoint_text(ep), {}, 50));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to connect to " + endpoint_text(ep));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  auto t = run_async(io, connect_tcp_timeout(0, unspecified_like(ep), ep));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message, "deadline has elapsed");
}

TEST(NewReuseSocket, TwoSocketsBindTheSamePort) {
  asio::io_context io;
  auto a = new_reuse_socket(io.get_executor(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  ASSERT_TRUE(a);
  auto ep = a->local_endpoint();
  auto b = new_reuse_socket(io.get_executor(), ep);
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->local_endpoint(), ep);
}

}  // namespace
}  // namespace jvq_common
