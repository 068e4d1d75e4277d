// Connection preparation: option rules, the host agent's answers (a stand-in agent on
// the real main-channel socket) with the local fall-back, and the UDP sockets.
#include "client/prepare.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rendezvous_api/public_ipv6.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "stand_in_agent.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;
using ipc::Data;
namespace asio = boost::asio;

TEST(RelayFallbackDelay, PositiveFiniteSecondsOrTwoAndAHalf) {
  const struct {
    const char* text;
    std::uint64_t ms;
  } cases[] = {
      {"", 2500},     {"0", 2500},    {"-1", 2500},    {"inf", 2500},
      {"NaN", 2500},  {"abc", 2500},  {"1.5", 1500},   {" 1.5\t", 1500},
      {"0.0001", 0},  {"0.0005", 1},  {"3", 3000},     {"2.5e1", 25000},
      {"1.5s", 2500}, {"0x10", 2500}, {"1e400", 2500}, {"1e300", 18446744073709551615ull},
  };
  for (const auto& c : cases) EXPECT_EQ(relay_fallback_delay_ms_of(c.text), c.ms) << c.text;
}

class Prepare : public testing::StandInAgentTest {};

TEST_F(Prepare, TcpPunchIsSkippedOnlyWhenAnotherDirectPathRemains) {
  const struct {
    const char *tcp, *udp, *ipv6, *webrtc;
    bool punch;
  } cases[] = {
      {"", "", "", "", true},      {"Y", "N", "N", "N", true}, {"N", "", "N", "N", false},
      {"N", "N", "", "N", false},  {"N", "N", "N", "", false}, {"N", "N", "N", "N", true},
      {"N", "Y", "N", "N", false}, {"n", "N", "N", "N", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableTcpPunch, c.tcp));
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableUdpPunch, c.udp));
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableIpv6Punch, c.ipv6));
    ASSERT_TRUE(config::set_text(config::local_keys::kEnableWebrtc, c.webrtc));
    EXPECT_EQ(use_tcp_punch(), c.punch) << c.tcp << c.udp << c.ipv6 << c.webrtc;
  }
  ASSERT_TRUE(config::set_text(config::local_keys::kRelayFallbackDelay, " 4.25 "));
  EXPECT_EQ(relay_fallback_delay_ms(), 4250u);
}

TEST_F(Prepare, RendezvousServersFromTheAgentWithPortsAndTheCurrentOneRemoved) {
  const struct {
    std::string value;
    RendezvousServers expected;
  } cases[] = {
      {"rs.example:5,b.example,rs.example:5,fe80::1,[::1]:7,rs.example:5",
       {"rs.example:5", {"b.example:21116", "[fe80::1]:21116", "[::1]:7"}, true}},
      {"solo.example", {"solo.example", {}, false}},
      {"a,,a", {"a", {":21116", "a:21116"}, false}},
  };
  for (const auto& c : cases) {
    forget_host_agent_answers();  // each case is another agent's answer
    agent([&c](const Data&) -> std::optional<Data> {
      return Data{ipc::data::Config{{"rendezvous_server", c.value}}};
    });
    EXPECT_EQ(run(query_rendezvous_servers(1000)), c.expected) << c.value;
  }
  // No agent: the local settings.
  acceptor_.reset();
  ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, "local.example"));
  auto local = run(query_rendezvous_servers(200));
  EXPECT_EQ(local.current, config::get_rendezvous_server());
  EXPECT_EQ(local.current, "local.example:21116");
  // The configured server is also the local list's only entry: taken out, flag set.
  EXPECT_TRUE(local.contained);
  EXPECT_TRUE(local.others.empty());
}

TEST_F(Prepare, NatTypeFromTheAgentIsStoredAndOtherwiseTheStoredOneServes) {
  ASSERT_TRUE(config::set_nat_type(1));
  agent([](const Data&) -> std::optional<Data> { return Data{ipc::data::NatType{2}}; });
  EXPECT_EQ(run(query_nat_type(1000)), 2);
  EXPECT_EQ(config::get_nat_type(), 2);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0], (Data{ipc::data::NatType{std::nullopt}}));
  for (auto reply : {std::optional<Data>(Data{ipc::data::NatType{std::nullopt}}),
                     std::optional<Data>(Data{ipc::data::ClickTime{3}}), std::optional<Data>()}) {
    agent([reply](const Data&) { return reply; });
    EXPECT_EQ(run(query_nat_type(200)), 2);
  }
  acceptor_.reset();
  EXPECT_EQ(run(query_nat_type(100)), 2);
}

// Once per process: asked again only when the settings file the answers come from has
// changed, or when they were forgotten.
TEST_F(Prepare, TheAgentIsAskedAgainOnlyOnceItsSettingsFileChanged) {
  ASSERT_TRUE(config::set_nat_type(3));
  // A file changed in the last second could change again without its status showing it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto answer = [](std::string servers) {
    return [servers](const Data& asked) -> std::optional<Data> {
      if (std::holds_alternative<ipc::data::NatType>(asked)) return Data{ipc::data::NatType{3}};
      return Data{ipc::data::Config{{"rendezvous_server", servers}}};
    };
  };
  agent(answer("a.example:1"));
  EXPECT_EQ(run(query_rendezvous_servers(1000)).current, "a.example:1");
  agent(answer("a.example:1"));
  EXPECT_EQ(run(query_nat_type(1000)), 3);
  ASSERT_EQ(requests_.size(), 2u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(run(query_rendezvous_servers(200)).current, "a.example:1");
    EXPECT_EQ(run(query_nat_type(200)), 3);
  }
  EXPECT_EQ(requests_.size(), 2u);

  // The host agent stored other servers.
  ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, "b.example:2"));
  agent(answer("b.example:2"));
  EXPECT_EQ(run(query_rendezvous_servers(1000)).current, "b.example:2");
  EXPECT_EQ(requests_.size(), 3u);

  forget_host_agent_answers();
  agent(answer("c.example:3"));
  EXPECT_EQ(run(query_rendezvous_servers(1000)).current, "c.example:3");
  EXPECT_EQ(requests_.size(), 4u);
}

TEST_F(Prepare, UdpSocketOfTheServersFamilyAndItsResolvedAddress) {
  auto v4 = run(bind_udp_for_server("127.0.0.1:21116"));
  ASSERT_TRUE(v4) << v4.error().message;
  EXPECT_EQ(v4->server, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 21116));
  EXPECT_EQ(v4->socket->local_endpoint().address(), asio::ip::address_v4::any());
  EXPECT_NE(v4->socket->local_endpoint().port(), 0);

  auto v6 = run(bind_udp_for_server("[::1]:21116"));
  ASSERT_TRUE(v6) << v6.error().message;
  EXPECT_TRUE(v6->server.address().is_v6());
  EXPECT_EQ(v6->socket->local_endpoint().address(), asio::ip::address_v6::any());

  EXPECT_FALSE(run(bind_udp_for_server("no-such-host.invalid:21116")));
}

TEST_F(Prepare, PublicIpv6SocketOnlyWithAKnownAddress) {
  rendezvous_api::testing_hooks::reset_public_ipv6_cache();
  EXPECT_FALSE(run(bind_public_ipv6_socket()));
}

}  // namespace
}  // namespace client
