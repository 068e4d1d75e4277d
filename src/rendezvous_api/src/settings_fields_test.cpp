// The settings files as the field tables describe them, through the real store.
#include "rendezvous_api/settings_fields.hpp"

#include <gtest/gtest.h>

#include "config/config_test_fixture.hpp"

namespace rendezvous_api {
namespace {

namespace config = jvq_common::config;

class SettingsFields : public config::testing::ConfigTest {};

TEST_F(SettingsFields, Config2KeysLoadExactlyAndUnknownOnesAreSkipped) {
  std::string text;
  const std::string values[] = {"'r.example:21116'",          "2",          "9", "''", "''",
                                "{ proxy = 'socks5://p:1' }", "{ k = 'v' }"};
  for (std::size_t i = 0; i < kConfig2Fields.size(); ++i)
    text += std::string(kConfig2Fields[i]) + " = " + values[i] + "\n";
  text = "later_version_key = 'x'\nSERIAL = 77\nRendezvous_Server = 'wrong'\n" + text;
  write("2", text);
  auto c = config::get_config2();
  EXPECT_EQ(c.rendezvous_server, "r.example:21116");
  EXPECT_EQ(c.nat_type, 2);
  EXPECT_EQ(c.serial, 9);
  ASSERT_TRUE(c.socks);
  EXPECT_EQ(c.socks->proxy, "socks5://p:1");
  EXPECT_EQ(c.options.at("k"), "v");
}

TEST_F(SettingsFields, Config2WithoutProxyWritesNoSocksTable) {
  ASSERT_TRUE(config::set_option("k", "v"));
  auto json = python_toml(file("2"));
  EXPECT_FALSE(json.contains("socks"));
  for (const auto& [key, value] : json.items())
    EXPECT_NE(std::find(kConfig2Fields.begin(), kConfig2Fields.end(), key), kConfig2Fields.end())
        << key;
  restart();
  EXPECT_FALSE(config::get_config2().socks);
  ASSERT_TRUE(config::set_socks(config::Socks5Server{"http://p:3128", "u", "pw"}));
  auto with = python_toml(file("2"));
  ASSERT_TRUE(with["socks"].is_object());
  EXPECT_EQ(with["socks"].size(), 3u);
  EXPECT_EQ(with["socks"]["proxy"], "http://p:3128");
  EXPECT_EQ(with["socks"]["username"], "u");
}

TEST_F(SettingsFields, ConfigKeysAndTheBooleanKeyConfirmed) {
  write("", "salt = 'abc'\nSalt = 'no'\nkey_confirmed = true\nfuture = [1, 2]\n");
  EXPECT_EQ(config::get_config().salt, "abc");
  EXPECT_TRUE(config::get_key_confirmed());
  ASSERT_TRUE(config::set_key_confirmed(false));
  auto json = python_toml(file(""));
  ASSERT_TRUE(json["key_confirmed"].is_boolean());
  EXPECT_FALSE(json["key_confirmed"].get<bool>());
  for (const auto& [key, value] : json.items())
    EXPECT_NE(std::find(kConfigFields.begin(), kConfigFields.end(), key), kConfigFields.end())
        << key;
}

}  // namespace
}  // namespace rendezvous_api
