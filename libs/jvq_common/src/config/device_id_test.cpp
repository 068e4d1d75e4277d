#include "config/config_test_fixture.hpp"

namespace jvq_common::config::testing {
namespace {

TEST(DeviceId, ChoiceOfLinkLayerAddress) {
  auto named = [](std::string_view name, std::initializer_list<std::uint8_t> a) {
    LinkLayerRecord r = link(a, static_cast<std::uint8_t>(name.size()));
    std::copy(name.begin(), name.end(), r.sdl_data.begin());
    return r;
  };
  LinkLayerRecord short_len = link({1, 2, 3, 4, 5, 6});
  short_len.sdl_len = 19;
  LinkLayerRecord other_family = link({1, 2, 3, 4, 5, 6});
  other_family.sdl_family = 17;
  struct Case {
    std::vector<LinkLayerRecord> list;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {{link({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})}, 188501342},
      {{link({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, 536870911},
      {{link({0x02, 0, 0, 0, 0, 0})}, 0},
      {{link({})}, std::nullopt},                                 // loopback: no address
      {{link({0, 0, 0, 0, 0, 0}), link({0, 0, 0, 0, 0, 9})}, 9},  // all zero passed over
      {{named("en0", {0, 0, 0, 0, 1, 2})}, 0x102},                // after the name
      {{named("bridge0", {1, 1, 1, 1})}, std::nullopt},           // no room for six bytes
      {{named("en10", {1, 2, 3, 4, 5, 6, 7, 8})}, std::nullopt},  // n + a > 11
      {{link({0, 0, 0, 0, 0, 7, 8, 9})}, 7},                      // first six bytes only
      {{short_len, other_family}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto a = choose_link_address(c.list);
    ASSERT_EQ(a.has_value(), c.id.has_value());
    if (a) {
      EXPECT_EQ(id_number_from_address(*a), *c.id);
    }
  }
}

class DeviceIdTest : public ConfigTest {};

TEST_F(DeviceIdTest, HostNameFormOnlyWhenBuiltInSettingIsExactlyY) {
  sys->host = "Office Mac.local";
  EXPECT_EQ(generate_new_id(), "188501342");
  apply_custom_client_settings(nlohmann::json{{"allow-hostname-as-id", "y"}}, false);
  EXPECT_EQ(generate_new_id(), "188501342");
  apply_custom_client_settings(nlohmann::json{{"allow-hostname-as-id", "Y"}}, false);
  EXPECT_EQ(generate_new_id(), "Office-Mac.local");
}

TEST_F(DeviceIdTest, NoUsableInterfaceGivesARandomIdThatIsStoredAndKept) {
  sys->links = {link({})};  // loopback only: no hardware address
  const std::string id = get_id();
  ASSERT_FALSE(id.empty());
  EXPECT_LE(std::stoull(id), 536870911u);
  EXPECT_EQ(std::to_string(std::stoull(id)), id);  // decimal, no leading zeros
  EXPECT_EQ(
      password_security::decrypt_secret_or_keep(python_toml(file(""))["enc_id"].get<std::string>())
          .text,
      id);
  // Stable from then on: an interface that appears later changes nothing, and a known ID
  // is answered without touching the file.
  sys->links = {link({0, 0, 0, 0, 0, 6})};
  std::filesystem::remove(file(""));
  EXPECT_EQ(get_id(), id);
  EXPECT_FALSE(std::filesystem::exists(file("")));
}

}  // namespace
}  // namespace jvq_common::config::testing
