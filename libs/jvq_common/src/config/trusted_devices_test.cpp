#include "config/config_test_fixture.hpp"

namespace jvq_common::config::testing {
namespace {

namespace ps = password_security;

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class Trusted : public ConfigTest {
 protected:
  // Puts a sealed list into Config2 as another process would, and forgets the cache.
  void install(std::string_view json) {
    Config2 c = get_config2();
    c.trusted_devices = *ps::encrypt_secret_or_keep(json, kMaxTrustedDevicesJson);
    ASSERT_EQ(set_config2(c), true);
  }
  std::string stored_json() {
    return ps::decrypt_secret_or_keep(get_config2().trusted_devices).text;
  }
};

TEST_F(Trusted, EmptyAndRoundTrip) {
  EXPECT_TRUE(load_trusted_devices().empty());
  EXPECT_EQ(get_trusted_devices_json(), "[]");
  ASSERT_TRUE(store_trusted_devices({}));
  EXPECT_EQ(stored_json(), "[]");
  const std::int64_t t = now();
  TrustedDevice d{{0, 255, 7}, t, "123 456", "Büro \"Mac\"", "Mac OS"};
  ASSERT_TRUE(store_trusted_devices({d}));
  EXPECT_EQ(stored_json(), "[{\"hwid\":[0,255,7],\"time\":" + std::to_string(t) +
                               ",\"id\":\"123 456\",\"name\":\"Büro \\\"Mac\\\"\",\"platform\":"
                               "\"Mac OS\"}]");
  restart();
  EXPECT_EQ(load_trusted_devices(), std::vector<TrustedDevice>{d});
}

TEST_F(Trusted, ReaderAcceptsMoreThanIsWritten) {
  const std::string t = std::to_string(now());
  install("[{\"platform\":\"p\",\"name\":\"n\",\"id\":\"i\",\"time\":" + t +
          ",\"hwid\":\"ab\",\"x\":1}, [[1,2], " + t + ", \"i2\", \"n2\", \"p2\"]] \n");
  auto list = load_trusted_devices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].hwid, (ByteVector{'a', 'b'}));
  EXPECT_EQ(list[1].id, "i2");
  ASSERT_TRUE(store_trusted_devices(list));
  EXPECT_TRUE(stored_json().starts_with("[{\"hwid\":[97,98],"));
}

TEST_F(Trusted, AnyErrorMakesTheListEmpty) {
  const std::string t = std::to_string(now());
  for (std::string bad : std::vector<std::string>{
           "[[[1], " + t + ", \"i\", \"n\"]]",
           "[{\"hwid\":[1],\"time\":" + t + ",\"id\":\"i\",\"name\":\"n\"}]",
           "[{\"hwid\":[1],\"hwid\":[2],\"time\":" + t +
               ",\"id\":\"i\",\"name\":\"n\",\"platform\":\"p\"}]",
           "[[[256], " + t + ", \"i\", \"n\", \"p\"]]", "[[[1], 1.5, \"i\", \"n\", \"p\"]]",
           "[[[1], 9223372036854775808, \"i\", \"n\", \"p\"]]",
           "[[[1], " + t + ", 5, \"n\", \"p\"]]", std::string("[] x"), std::string("{}"),
           std::string(200000, '['),
           // An unknown member is skipped, but not one nested beyond the reader's limit.
           "[{\"hwid\":[1],\"time\":" + t +
               ",\"id\":\"i\",\"name\":\"n\",\"platform\":\"p\",\"x\":" + std::string(127, '[') +
               std::string(127, ']') + "}]"}) {
    restart();
    install(bad);
    EXPECT_TRUE(load_trusted_devices().empty()) << bad.substr(0, 60);
  }
}

TEST_F(Trusted, ExpiryAtNinetyDays) {
  const std::int64_t t = now();
  const std::int64_t edge = t - kTrustedDeviceValidityMs + 60000;  // a minute within
  const std::int64_t old = t - kTrustedDeviceValidityMs - 60000;
  std::vector<TrustedDevice> none;
  EXPECT_FALSE(prune_trusted_devices(none, t));
  std::vector<TrustedDevice> exact = {{{1}, t - kTrustedDeviceValidityMs, "a", "", ""},
                                      {{2}, t - kTrustedDeviceValidityMs - 1, "b", "", ""},
                                      {{3}, INT64_MAX, "c", "", ""},
                                      {{4}, INT64_MIN, "d", "", ""}};
  EXPECT_TRUE(prune_trusted_devices(exact, t));
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[0].id, "a");
  EXPECT_EQ(exact[1].id, "c");

  install("[[[1]," + std::to_string(edge) + ",\"keep\",\"\",\"\"],[[2]," + std::to_string(old) +
          ",\"drop\",\"\",\"\"]]");
  auto list = load_trusted_devices();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "keep");
  EXPECT_EQ(stored_json().find("drop"), std::string::npos);  // the shortened list was stored
}

TEST_F(Trusted, RemovalAndCacheFollowConfig2) {
  const std::int64_t t = now();
  ASSERT_TRUE(store_trusted_devices({{{1}, t, "a", "", ""}, {{2}, t, "b", "", ""}}));
  const std::string before = get_config2().trusted_devices;
  ASSERT_TRUE(remove_trusted_devices({{9}}));  // nothing matches: sealed anew
  EXPECT_NE(get_config2().trusted_devices, before);
  ASSERT_TRUE(remove_trusted_devices({{1}}));
  ASSERT_EQ(load_trusted_devices().size(), 1u);
  EXPECT_EQ(load_trusted_devices()[0].id, "b");
  // A record received from another process replaces the list at once.
  install("[[[7]," + std::to_string(t) + ",\"other\",\"\",\"\"]]");
  ASSERT_EQ(load_trusted_devices().size(), 1u);
  EXPECT_EQ(load_trusted_devices()[0].id, "other");
}

TEST_F(Trusted, FailedStoreStillRemovesInMemory) {
  const std::int64_t t = now();
  ASSERT_TRUE(store_trusted_devices({{{1}, t, "a", "", ""}}));
  sys->set_uid(std::nullopt);
  quillon_testing::reset_process_state_for_tests();  // new process without a machine identity
  // The stored list cannot be opened now, and nothing can be sealed: the removal
  // fails loudly, and the device is not trusted in this process.
  EXPECT_FALSE(remove_trusted_devices({{1}}));
  EXPECT_TRUE(load_trusted_devices().empty());
}

TEST_F(Trusted, TooLargeIsRefused) {
  std::vector<TrustedDevice> big;
  for (int i = 0; i < 4000; ++i)
    big.push_back({ByteVector(100, 200), now(), std::string(200, 'x'), "", ""});
  auto r = store_trusted_devices(big);
  EXPECT_FALSE(r);
  EXPECT_TRUE(logged("Trusted devices too large: "));
  EXPECT_EQ(get_config2().trusted_devices, "");
}

}  // namespace
}  // namespace jvq_common::config::testing
