#include "vqk_defaults/defaults.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "config/config_test_fixture.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "testing/settings_reset.hpp"

namespace vqk_defaults {
namespace {

namespace config = jvq_common::config;

const BuiltinServers kServers = {"  stun:198.51.100.7:3478\n", "https://api.example.test",
                                 "198.51.100.7", "198.51.100.7:21117",
                                 "Bn6Yd1Qs8Kv3Jt5Wx0Lp7Rm2Hf9Zc4Ag6Se1Uo3Ei8w="};

class Defaults : public config::testing::ConfigTest {
 protected:
  // What the settings files hold, once this process's forced tables are forgotten.
  std::string stored(const char* key) {
    quillon_testing::reset_process_state_for_tests();
    return config::get_option(key);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& e : logs->entries()) {
      if (e.target == "libcorvella::vqk_defaults") out.push_back(e.message);
    }
    return out;
  }
};

TEST_F(Defaults, StoredOptionsAreFilledOnlyWhereEmpty) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
    std::vector<std::string> logged;
  };
  const std::string ice = "built-in ICE servers applied";
  const std::string api = "account api server default applied: https://api.example.test";
  const std::string rendezvous =
      "self-hosted server defaults applied: 198.51.100.7, relay 198.51.100.7:21117";
  const std::vector<Case> cases = {
      {"fresh settings",
       {},
       {{"ice-servers", "stun:198.51.100.7:3478"},
        {"api-server", "https://api.example.test"},
        {"custom-rendezvous-server", "198.51.100.7"},
        {"relay-server", "198.51.100.7:21117"},
        {"key", kServers.key}},
       {ice, api, rendezvous}},
      {"ICE list kept",
       {{"ice-servers", "turn:other"}},
       {{"ice-servers", "turn:other"}},
       {api, rendezvous}},
      {"API server kept",
       {{"api-server", "https://other.test"}},
       {{"api-server", "https://other.test"}},
       {ice, rendezvous}},
      {"rendezvous set: relay and key left empty",
       {{"custom-rendezvous-server", "10.0.0.1"}},
       {{"custom-rendezvous-server", "10.0.0.1"}, {"relay-server", ""}, {"key", ""}},
       {ice, api}},
      {"relay kept, key filled, line names the built-in relay",
       {{"relay-server", "10.0.0.2:21117"}},
       {{"custom-rendezvous-server", "198.51.100.7"},
        {"relay-server", "10.0.0.2:21117"},
        {"key", kServers.key}},
       {ice, api, rendezvous}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillon_testing::reset_process_state_for_tests();
    std::filesystem::remove_all(settings());
    for (const auto& [k, v] : c.before) ASSERT_TRUE(config::set_option(k, v));
    logs->clear();
    apply_builtin_ice_servers(kServers);
    apply_builtin_server_defaults(kServers);
    EXPECT_EQ(lines(), c.logged);
    for (const auto& [k, v] : c.after) EXPECT_EQ(stored(k.c_str()), v) << k;
  }
}

TEST_F(Defaults, ServersAndPunchSettingsAreForced) {
  ASSERT_TRUE(config::set_text(config::keys::kApiServer, "https://other.test"));
  ASSERT_TRUE(config::set_text(config::local_keys::kEnableUdpPunch, "Y"));
  ASSERT_TRUE(config::set_text(config::local_keys::kEnableTcpPunch, "N"));
  apply_builtin_ice_servers(kServers);
  apply_builtin_server_defaults(kServers);
  EXPECT_EQ(config::get_text(config::keys::kApiServer), "https://api.example.test");
  EXPECT_EQ(config::get_text(config::keys::kDirectServer), "N");
  EXPECT_EQ(config::get_text(config::keys::kAllowInsecureTlsFallback), "N");
  EXPECT_EQ(config::get_text(config::keys::kEnableRemotePrinter), "N");
  EXPECT_EQ(config::get_text(config::local_keys::kEnableUdpPunch), "N");
  EXPECT_EQ(config::get_text(config::local_keys::kEnableTcpPunch), "Y");
  EXPECT_EQ(config::get_text(config::local_keys::kEnableIpv6Punch), "N");
  EXPECT_EQ(
      config::option_table_value(config::OptionTable::BuiltinSettings, "hide-server-settings"),
      "Y");
  EXPECT_EQ(config::option_table_value(config::OptionTable::BuiltinSettings,
                                       "hide-remote-printer-settings"),
            "Y");
  // Why the stored defaults come first: set_option stores no forced key (it drops the
  // stored value instead).
  (void)config::set_text(config::keys::kRelayServer, "10.9.9.9:21117");
  EXPECT_EQ(stored("relay-server"), "");
}

TEST_F(Defaults, BuiltInValuesAgree) {
  BuiltinServers s = builtin_servers();
  EXPECT_EQ(s.ice_servers, "stun:" + s.rendezvous_host + ":3478");
  EXPECT_EQ(s.relay_server, s.rendezvous_host + ":21117");
  EXPECT_EQ(s.key.size(), 44u);
  EXPECT_TRUE(s.api_server.starts_with("https://"));
}

}  // namespace
}  // namespace vqk_defaults
