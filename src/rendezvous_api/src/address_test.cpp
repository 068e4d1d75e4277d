#include "rendezvous_api/address.hpp"

#include <gtest/gtest.h>

#include "rendezvous_api/role.hpp"

namespace rendezvous_api {
namespace {

TEST(Address, CheckPort) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"rs.example", "rs.example:21116"},
      {"rs.example:21117", "rs.example:21117"},
      {"fe80::1", "[fe80::1]:21116"},
      {"[fe80::1]:21117", "[fe80::1]:21117"},
      {"[fe80::1]", "[fe80::1]"},  // holds ':' and is no literal of the pattern
      {"::1", "::1"},              // a leading "::" is outside the pattern
      {"beef:1234", "[beef:1234]:21116"},
      {"10.0.0.1", "10.0.0.1:21116"},
      {"", ":21116"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_port(c.in), c.out) << c.in;
  EXPECT_EQ(with_default_port("host", 443), "host:443");
}

TEST(Address, IncreasePort) {
  struct Case {
    const char* in;
    std::int32_t offset;
    const char* out;
  } cases[] = {
      {"rs.example:21116", -1, "rs.example:21115"},
      {"rs.example:21116", -2, "rs.example:21114"},
      {"[fe80::1]:21116", -2, "[fe80::1]:21114"},
      {"rs.example:+21116", -1, "rs.example:21115"},
      {"rs.example:0", -1, "rs.example:0"},
      {"rs.example:-5", 10, "rs.example:-5"},
      {"rs.example:x", -1, "rs.example:x"},
      {"a:b:21116", -1, "a:b:21116"},
      {"rs.example", -1, "rs.example"},
      {"fe80::1", -1, "fe80::1"},
      {"beef:1234", -1, "beef:1234"},
      // Ports stay real ports: no wrap past 65535 or below 1, no overflow.
      {"rs.example:65535", 1, "rs.example:65535"},
      {"rs.example:1", -1, "rs.example:1"},
      {"rs.example:70000", -2, "rs.example:70000"},
      {"rs.example:2147483647", 1, "rs.example:2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(increase_port(c.in, c.offset), c.out) << c.in;
}

TEST(Address, NatTypeNames) {
  EXPECT_EQ(nat_type_name(0), "UNKNOWN_NAT");
  EXPECT_EQ(nat_type_name(1), "ASYMMETRIC");
  EXPECT_EQ(nat_type_name(2), "SYMMETRIC");
  EXPECT_EQ(nat_type_name(7), "7");
}

TEST(RoleFlags, FirstArgumentDecides) {
  struct Case {
    std::optional<std::string_view> first;
    bool server, main;
  } cases[] = {
      {std::nullopt, false, true}, {"--server", true, false},
      {"--cm", false, false},      {"-server", false, true},  // one dash is no option of this rule
      {"-", false, true},          {"--server ", false, false},
      {"--SERVER", false, false},  {"quillon://connect/123", false, true},
      {"word", false, true},       {"", false, true},
      {"\xff\xfe", false, true},
  };
  for (const auto& c : cases) {
    auto f = role_flags_for(c.first);
    EXPECT_EQ(f.is_server, c.server) << (c.first ? *c.first : "<none>");
    EXPECT_EQ(f.is_main, c.main) << (c.first ? *c.first : "<none>");
  }
}

}  // namespace
}  // namespace rendezvous_api
