// Peer texts dialled directly, the direct phase's time-out and the tunnel range.
#include "client/connect_rules.hpp"

#include <gtest/gtest.h>

#include "client/address.hpp"

namespace client {
namespace {

TEST(DomainAddress, PatternCases) {
  const struct {
    const char* text;
    bool match;
  } cases[] = {
      {"example.com:21118", true},
      {"Host.EXAMPLE.Com:1", true},
      {"a.b.c.example.org:65535", true},
      {"a-b.x-y:99999", true},
      {"1.example.com:80", true},
      {"example.c0m:80", false},
      {"example:80", false},
      {"example.com", false},
      {"example.com:", false},
      {"example.com:123456", false},
      {"-a.com:80", false},
      {"a-.com:80", false},
      {"a..com:80", false},
      {".a.com:80", false},
      {"a.com.:80", false},
      {"a.c:80", false},
      {"a.-com:80", false},
      {"a.com-:80", false},
      {"192.168.1.1:80", false},
      {"a.com:8a", false},
      {"a_b.com:80", false},
      {"[::1]:80", false},
      {"a.com:80:80", false},
      {"a.com :80", false},
      {"xn--bcher-kva.example:443", true},
      {"123456789", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_domain_address(c.text), c.match) << c.text;
  const std::string label63(63, 'a'), label64(64, 'a');
  EXPECT_TRUE(is_domain_address(label63 + "." + label63 + ":1"));
  EXPECT_FALSE(is_domain_address(label64 + ".com:1"));
  EXPECT_FALSE(is_domain_address("a." + label64 + ":1"));
  // Long hostile input is refused quickly.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "a-";
  EXPECT_FALSE(is_domain_address(many + ".com:1x"));
}

TEST(DomainAddress, PeerTextsAreToldApart) {
  const struct {
    const char* text;
    bool ip;
    bool domain;
  } cases[] = {
      {"10.0.0.1", true, false},
      {"10.0.0.1:5000", true, false},
      {"fe80::1", true, false},
      {"[2001:db8::1]:5000", true, false},
      {"Mixed.Case.Org:21118", false, true},
      {"single:21118", false, false},
      {"123456789@srv?key=a&KEY=b", false, false},
      {"123456789/r", false, false},
      {"123456789\\r", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_ip_address_text(c.text), c.ip) << c.text;
    EXPECT_EQ(is_domain_address(c.text), c.domain) << c.text;
  }
}

TEST(ConnectTimeout, Rules) {
  const struct {
    bool local;
    std::int32_t peer_nat;
    bool relay_empty;
    std::int32_t my_nat;
    std::int32_t failures;
    std::uint64_t punch;
    std::uint64_t want;
  } cases[] = {
      {true, 0, false, 0, 0, 5000, 1000},  {false, 2, true, 0, 0, 5000, 1000},
      {false, 0, true, 0, 0, 100, 18000},  {false, 0, false, 0, 0, 100, 1000},
      {false, 0, false, 0, 0, 500, 3000},  {false, 0, false, 0, 1, 500, 1500},
      {false, 1, false, 1, 0, 100, 18000}, {false, 1, false, 1, 2, 100, 1000},
      {false, 1, false, 1, 2, 1000, 6000}, {false, 1, false, 2, 0, 5000, 1000},
      {false, 1, false, 0, 0, 500, 3000},  {false, 1, false, 0, 1, 500, 1500},
      {false, 0, false, 1, 0, 400, 2400},  {false, 7, false, 0, 0, 0, 1000},
  };
  for (const auto& c : cases) {
    ConnectTimeoutInputs in;
    in.is_local = c.local;
    in.peer_nat = c.peer_nat;
    in.relay_server_empty = c.relay_empty;
    in.my_nat = c.my_nat;
    in.direct_failures = c.failures;
    in.punch_ms = c.punch;
    EXPECT_EQ(connect_timeout_ms(in), c.want)
        << c.local << " " << c.peer_nat << " " << c.relay_empty << " " << c.my_nat << " "
        << c.failures << " " << c.punch;
  }
}

TEST(TunnelAddress, Range) {
  namespace ip = boost::asio::ip;
  EXPECT_TRUE(is_tunnel_address(ip::make_address("198.19.7.1")));
  EXPECT_TRUE(is_tunnel_address(ip::make_address("198.18.0.0")));
  EXPECT_FALSE(is_tunnel_address(ip::make_address("198.20.0.1")));
  EXPECT_FALSE(is_tunnel_address(ip::make_address("198.17.255.255")));
  EXPECT_FALSE(is_tunnel_address(ip::make_address("::ffff:198.18.0.1")));
}

}  // namespace
}  // namespace client
