#include "config/config_test_fixture.hpp"

namespace jvq_common::config::testing {
namespace {

using nlohmann::json;

class Rendezvous : public ConfigTest {};

TEST_F(Rendezvous, CustomServerAndDefaultPort) {
  const std::string builtin = builtin_rendezvous_servers().front();
  EXPECT_EQ(get_rendezvous_server(), builtin + ":21116");
  struct Case {
    const char* custom;
    const char* want;
  } cases[] = {{"h", "h:21116"},
               {"h:1234", "h:1234"},
               {"[::1]", "[::1]"},
               {"fe80::1", "fe80::1"},
               {"a.x,b.y", "a.x,b.y:21116"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(set_option("custom-rendezvous-server", c.custom));
    EXPECT_EQ(get_rendezvous_server(), c.want);
  }
  EXPECT_EQ(get_rendezvous_servers(), std::vector<std::string>{"a.x,b.y"});
}

TEST_F(Rendezvous, ServerListFromTheServerCountsFromSerialFour) {
  const auto builtin = builtin_rendezvous_servers();
  ASSERT_TRUE(set_option("rendezvous-servers", "one.x, two.x,three,"));
  ASSERT_TRUE(set_serial(3));
  EXPECT_EQ(get_rendezvous_servers(), builtin);
  ASSERT_TRUE(set_serial(4));
  EXPECT_EQ(get_rendezvous_servers(), (std::vector<std::string>{"one.x", " two.x"}));
  EXPECT_EQ(get_rendezvous_server(), "one.x:21116");
  ASSERT_TRUE(set_option("rendezvous-servers", "nodots,atall"));
  EXPECT_EQ(get_rendezvous_servers(), builtin);
}

TEST_F(Rendezvous, FastestServerIsRemembered) {
  update_server_latency("s1", 5000);
  EXPECT_EQ(get_config2().rendezvous_server, "s1");
  update_server_latency("s2", -1);
  EXPECT_EQ(get_config2().rendezvous_server, "s1");
  update_server_latency("s3", 3000);
  EXPECT_EQ(get_config2().rendezvous_server, "s3");
  EXPECT_EQ(python_toml(file("2"))["rendezvous_server"], "s3");
  std::filesystem::remove(file("2"));
  update_server_latency("s3", 3000);
  EXPECT_FALSE(std::filesystem::exists(file("2")));
  EXPECT_EQ(get_rendezvous_server(), "s3:21116");
  reset_server_latencies();
  update_server_latency("bad", 0);
  EXPECT_EQ(get_config2().rendezvous_server, "s3");
}

TEST_F(Rendezvous, LargestLatencyIsZeroWhenEmptyAndCountsFailures) {
  EXPECT_EQ(largest_server_latency(), 0);
  update_server_latency("a", -5);
  EXPECT_EQ(largest_server_latency(), -5);
  update_server_latency("b", 7000);
  update_server_latency("c", 3000);
  EXPECT_EQ(largest_server_latency(), 7000);
  reset_server_latencies();
  EXPECT_EQ(largest_server_latency(), 0);
}

TEST_F(Rendezvous, OnlyFailedAttemptsTouchNothing) {
  update_server_latency("a", 0);
  update_server_latency("b", -5);
  EXPECT_EQ(get_config2().rendezvous_server, "");
  EXPECT_FALSE(std::filesystem::exists(file("2")));
}

TEST_F(Rendezvous, NoRegisterDevice) {
  EXPECT_FALSE(no_register_device());
  apply_custom_client_settings(json{{"register-device", "n"}}, false);
  EXPECT_FALSE(no_register_device());
  apply_custom_client_settings(json{{"register-device", "N"}}, false);
  EXPECT_TRUE(no_register_device());
}

}  // namespace
}  // namespace jvq_common::config::testing
