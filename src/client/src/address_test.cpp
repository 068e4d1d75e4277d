#include "client/address.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "testing/asio_run.hpp"

namespace {

using client::ipv4_to_dns_name;
using client::is_ip_address_text;

TEST(AddressText, IpLiteralsWithOrWithoutPortAreAddresses) {
  const struct {
    const char* text;
    bool ip;
  } cases[] = {
      {"1.2.3.4", true},
      {"1.2.3.4:21116", true},
      {"255.255.255.255:1", true},
      {"0.0.0.0", true},
      {"256.1.1.1", false},
      {"1.2.3", false},
      {"1.2.3.4:", false},
      {"fe80::1", true},
      {"2001:db8::8a2e:370:7334", true},
      {"[2001:db8::1]:21116", true},
      {"2001:db8::1:21116x", false},
      {"[2001:db8::1]", false},
      {"rs.example.com:21116", false},
      {"123456789", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ip_address_text(c.text), c.ip) << c.text;
}

TEST(AddressText, LiteralSocketAddressesNeedNoLookUp) {
  const struct {
    const char* text;
    const char* address;  // null: not a literal with a port
    unsigned short port;
  } cases[] = {
      {"127.0.0.1:21116", "127.0.0.1", 21116},
      {"[::1]:7", "::1", 7},
      {"rs.example.com:21116", nullptr, 0},
      {"127.0.0.1", nullptr, 0},
      {"127.0.0.1:", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto found = client::literal_socket_address(c.text);
    ASSERT_EQ(found.has_value(), c.address != nullptr) << c.text;
    if (!found) continue;
    EXPECT_EQ(found->address().to_string(), c.address) << c.text;
    EXPECT_EQ(found->port(), c.port) << c.text;
  }
}

TEST(AddressText, Ipv4RelayAddressGetsTheWildcardDomainAndKeepsItsPort) {
  const std::string d(client::wildcard_dns_domain());
  EXPECT_FALSE(d.empty());
  EXPECT_EQ(ipv4_to_dns_name("10.1.2.3:21117", false), "10.1.2.3." + d + ":21117");
  EXPECT_EQ(ipv4_to_dns_name("10.1.2.3", false), "10.1.2.3." + d);
  // Kept when told so, and for names and IPv6 literals.
  EXPECT_EQ(ipv4_to_dns_name("10.1.2.3:21117", true), "10.1.2.3:21117");
  EXPECT_EQ(ipv4_to_dns_name("relay.example.com:21117", false), "relay.example.com:21117");
  EXPECT_EQ(ipv4_to_dns_name("[2001:db8::1]:21117", false), "[2001:db8::1]:21117");
  EXPECT_EQ(ipv4_to_dns_name("300.1.2.3:21117", false), "300.1.2.3:21117");
}

TEST(AddressText, SecureErrorKeepsTheCauseText) {
  auto e = client::secure_tcp_error(
      jvq_common::Error(jvq_common::ErrorKind::TimedOut, "deadline has elapsed"));
  EXPECT_EQ(e.message, "Failed to secure tcp: deadline has elapsed");
  EXPECT_TRUE(jvq_common::is_connect_failed(e));
  EXPECT_EQ(e.kind, jvq_common::ErrorKind::TimedOut);
}

TEST(HostLookup, FirstAddressOfTheAnswerOnTheBlockingPoolOrTheResolver) {
  // "localhost" has both families on most hosts; the first in resolver order comes back.
  boost::asio::io_context io;
  auto lit = quillon_testing::run_async(io, client::lookup_first_address("127.0.0.1:21116"));
  ASSERT_TRUE(lit) << lit.error().message;
  EXPECT_EQ(lit->address().to_string(), "127.0.0.1");
  EXPECT_EQ(lit->port(), 21116);
  auto v6 = quillon_testing::run_async(io, client::lookup_first_address("[::1]:9"));
  ASSERT_TRUE(v6) << v6.error().message;
  EXPECT_TRUE(v6->address().is_v6());
  auto named = quillon_testing::run_async(io, client::lookup_first_address("localhost:9"));
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_TRUE(named->address().is_loopback());

  jvq_common::Runtime rt({1, 1, "lookup"});
  auto on_pool = rt.block_on(client::lookup_first_address("localhost:7"));
  ASSERT_TRUE(on_pool) << on_pool.error().message;
  EXPECT_EQ(on_pool->port(), 7);

  for (const char* bad : {"no-such-host.invalid:80", "missing-port"}) {
    auto r = rt.block_on(client::lookup_first_address(bad));
    EXPECT_FALSE(r) << bad;
  }
  auto no_port = rt.block_on(client::lookup_first_address("missing-port"));
  ASSERT_FALSE(no_port);
  EXPECT_EQ(no_port.error().message, "Failed to look up host for missing-port");
}

}  // namespace
