#include "jvq_common/peer_config/connection_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jvq_common/config/options.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/config/socks.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace config = jvq_common::config;

namespace {

class ConnectionSettings : public ::testing::Test {
 protected:
  void SetUp() override { quillon_testing::reset_process_state_for_tests(); }
  void TearDown() override { quillon_testing::reset_process_state_for_tests(); }

  quillon_testing::TempDir home_;
  quillon_testing::ScopedEnv env_{"HOME", home_.path().string()};
};

}  // namespace

TEST_F(ConnectionSettings, ProxyIsSetOnlyByTheProxySettingsInForce) {
  EXPECT_FALSE(jvq_common::is_proxy_set());
  ASSERT_TRUE(config::set_text(config::keys::kProxyUrl, "socks5://127.0.0.1:1080"));
  EXPECT_FALSE(jvq_common::is_proxy_set());  // an option alone is not the proxy setting

  ASSERT_TRUE(config::set_socks(config::Socks5Server{"127.0.0.1:1080", "", ""}));
  EXPECT_TRUE(jvq_common::is_proxy_set());
  ASSERT_TRUE(config::set_socks(std::nullopt));
  EXPECT_FALSE(jvq_common::is_proxy_set());

  config::apply_custom_client_settings(nlohmann::json{{"proxy-url", "http://p:3128"}}, false);
  EXPECT_TRUE(jvq_common::is_proxy_set());
  quillon_testing::reset_process_state_for_tests();
  config::apply_custom_client_settings(nlohmann::json{{"proxy-url", ""}}, true);
  EXPECT_TRUE(jvq_common::is_proxy_set());  // forced, even empty
}

TEST_F(ConnectionSettings, WebsocketNeedsExactlyY) {
  for (const char* v : {"y", "Yes", "", "N"}) {
    ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, v));
    EXPECT_FALSE(jvq_common::is_websocket_allowed()) << v;
  }
  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
  EXPECT_TRUE(jvq_common::is_websocket_allowed());
}

// The policy a connection is given carries the settings in force when it was read.
TEST_F(ConnectionSettings, TransportPolicyOfTheSettings) {
  auto p = jvq_common::transport_policy();
  EXPECT_FALSE(p.allow_websocket);
  EXPECT_FALSE(p.secure_websocket);
  EXPECT_FALSE(p.allow_insecure_tls_fallback);
  EXPECT_FALSE(p.proxy);
  EXPECT_EQ(p.rendezvous_server, config::get_rendezvous_server());

  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
  ASSERT_TRUE(config::set_text(config::keys::kApiServer, "https://api.example"));
  ASSERT_TRUE(config::set_text(config::keys::kAllowInsecureTlsFallback, "Y"));
  ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, "rs.example:30000"));
  ASSERT_TRUE(config::set_socks(config::Socks5Server{"127.0.0.1:1080", "u", "p"}));
  p = jvq_common::transport_policy();
  EXPECT_TRUE(p.allow_websocket);
  EXPECT_TRUE(p.secure_websocket);
  EXPECT_TRUE(p.allow_insecure_tls_fallback);
  EXPECT_EQ(p.rendezvous_server, "rs.example:30000");
  EXPECT_EQ(p.proxy, (config::Socks5Server{"127.0.0.1:1080", "u", "p"}));

  for (const char* v : {"y", "N"}) {
    ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, v));
    ASSERT_TRUE(config::set_text(config::keys::kAllowInsecureTlsFallback, v));
    p = jvq_common::transport_policy();
    EXPECT_FALSE(p.allow_websocket) << v;
    EXPECT_FALSE(p.allow_insecure_tls_fallback) << v;
  }
  ASSERT_TRUE(config::set_text(config::keys::kApiServer, "http://api.example"));
  EXPECT_FALSE(jvq_common::transport_policy().secure_websocket);
}

// The WebRTC and KCP policies: congestion control only for exactly "Y", the ICE servers as
// stored; the transport policy carries the WebRTC one for "webrtc://" targets.
TEST_F(ConnectionSettings, WebRtcAndKcpPoliciesOfTheSettings) {
  const std::pair<const char*, bool> cases[] = {{"Y", true},  {"y", false}, {"YES", false},
                                                {"N", false}, {"", false},  {" Y", false}};
  for (auto [v, on] : cases) {
    ASSERT_TRUE(config::set_text(config::keys::kAllowWebrtcCongestionControl, v));
    ASSERT_TRUE(config::set_text(config::keys::kAllowKcpCongestionControl, v));
    EXPECT_EQ(jvq_common::webrtc_policy().congestion_control, on) << v;
    EXPECT_EQ(jvq_common::transport_policy().webrtc.congestion_control, on) << v;
    EXPECT_EQ(jvq_common::kcp_policy().congestion_control, on) << v;
  }
  EXPECT_EQ(jvq_common::webrtc_policy().ice_servers, "");
  ASSERT_TRUE(config::set_text(config::keys::kIceServers, "stun:127.0.0.1:3478"));
  EXPECT_EQ(jvq_common::webrtc_policy().ice_servers, "stun:127.0.0.1:3478");
  EXPECT_EQ(jvq_common::transport_policy().webrtc.ice_servers, "stun:127.0.0.1:3478");
}

TEST_F(ConnectionSettings, TurnServerNeedsCredentials) {
  EXPECT_FALSE(jvq_common::has_turn_server());
  struct {
    const char* ice;
    bool turn;
  } cases[] = {
      {"stun:stun.example:3478", false},
      {"turn:turn.example:3478", false},
      {"turns://user:pass@turn.example:5349", true},
      {"stun:s.example, turn://u:p@t.example", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(config::set_text(config::keys::kIceServers, c.ice));
    EXPECT_EQ(jvq_common::has_turn_server(), c.turn) << c.ice;
  }
}

TEST(TimeRandom15, FromTheClockAlone) {
  EXPECT_EQ(jvq_common::time_random15(1), 0x2041);
  EXPECT_EQ(jvq_common::time_random15((1ull << 32) + 1), 0x2041);  // only the low 32 bits count
  EXPECT_EQ(jvq_common::time_random15(0xffffffffu), 0x1fc0);
  EXPECT_EQ(jvq_common::time_random15(0), 0);
  for (int i = 0; i < 100; ++i) EXPECT_LE(jvq_common::time_random15(), 0x7fff);
}
