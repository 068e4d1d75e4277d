/*
 * Exercises the option, serial, NAT type, unlock PIN and proxy accessors against a custom client
 * configuration, whose settings act either as defaults (second argument false) or as forced values
 * (true). Tests look at the layered answer of the getters, at the record from get_config2, and at
 * the file behind file("2"), read back through python_toml. Several delete that file before a call
 * and check that it stays away, which proves that the call wrote nothing. The last test runs
 * setters from many threads.
 */
#include <thread>

#include "config/config_test_fixture.hpp"

namespace jvq_common::config::testing {
namespace {

using nlohmann::json;

class Options : public ConfigTest {
 protected:
  // Looks into the record itself, past the forced and default layers, so it tells a stored value
  // from one that get_option merely takes from a default.
  bool stored(std::string_view key) { return get_config2().options.contains(std::string(key)); }
};

// Setting a key back to its default removes it from the record: "N" is stored over the default
// "Y", then "Y" erases the entry and the file keeps an empty options table.
TEST_F(Options, ValuesEqualToTheirDefaultAreNotStored) {
  apply_custom_client_settings(json{{"enable-audio", "Y"}}, false);
  EXPECT_EQ(get_option("enable-audio"), "Y");
  ASSERT_TRUE(set_option("enable-audio", "N"));
  EXPECT_EQ(get_option("enable-audio"), "N");
  EXPECT_EQ(python_toml(file("2"))["options"]["enable-audio"], "N");
  ASSERT_TRUE(set_option("enable-audio", "Y"));
  EXPECT_FALSE(stored("enable-audio"));
  EXPECT_EQ(python_toml(file("2"))["options"], json::object());
  // With the file gone, any write by the next call would bring it back.
  std::filesystem::remove(file("2"));
  ASSERT_TRUE(set_option("enable-audio", "Y"));  // nothing to change: no write
  EXPECT_FALSE(std::filesystem::exists(file("2")));
}

// A forced key still accepts set_option and reports success, but "other" goes nowhere, and the
// "full" stored before the key was forced is no longer in the record either.
TEST_F(Options, ForcedValuesWinAndAreNeverStored) {
  ASSERT_TRUE(set_option("access-mode", "full"));
  apply_custom_client_settings(json{{"access-mode", "view"}}, true);
  ASSERT_TRUE(set_option("access-mode", "other"));
  EXPECT_FALSE(stored("access-mode"));
  EXPECT_EQ(get_option("access-mode"), "view");
  // The merged map has to show the forced value too, not just the single-key getter.
  EXPECT_EQ(get_options().at("access-mode"), "view");
}

TEST_F(Options, EmptyValues) {
  apply_custom_client_settings(json{{"enable-audio", "Y"}}, false);
  std::filesystem::remove(file("2"));
  // Removing a key that is not stored changes nothing, so success comes without a write.
  ASSERT_TRUE(set_option("whitelist", ""));
  EXPECT_FALSE(std::filesystem::exists(file("2")));
  // set_options keeps an empty value, so it hides the default...
  ASSERT_TRUE(set_options({{"enable-audio", ""}}));
  EXPECT_EQ(get_option("enable-audio"), "");
  // ...while set_option removes it, and the default shows again.
  ASSERT_TRUE(set_option("enable-audio", ""));
  EXPECT_EQ(get_option("enable-audio"), "Y");
}

// The map is replaced, not merged: the second call names only "a", so "rendezvous-servers"
// disappears. Passing an equal map once more is no change and leaves the deleted file absent.
TEST_F(Options, SetOptionsReplacesTheMap) {
  ASSERT_TRUE(set_options({{"a", "1"}, {"rendezvous-servers", "x.y"}}));
  EXPECT_EQ(get_option("rendezvous-servers"), "x.y");
  ASSERT_TRUE(set_options({{"a", "1"}}));
  EXPECT_FALSE(stored("rendezvous-servers"));
  std::filesystem::remove(file("2"));
  ASSERT_TRUE(set_options({{"a", "1"}}));
  EXPECT_FALSE(std::filesystem::exists(file("2")));
}

TEST_F(Options, CustomSettingsGoToTheTableOfTheirKey) {
  // The keys mix hyphens and underscores on purpose, and the number 5 stands for values that are
  // not strings, which reach no table.
  apply_custom_client_settings(json{{"view-only", "1"},
                                    {"show-remote-cursor", "Y"},
                                    {"touch-mode", "Y"},
                                    {"theme", "dark"},
                                    {"api-server", "http://a"},
                                    {"hide-tray", "Y"},
                                    {"view_only", "2"},
                                    {"not_a_string", 5}},
                               false);
  // The hyphenated form reaches the table key.
  EXPECT_EQ(option_table_value(OptionTable::DefaultDisplaySettings, "show_remote_cursor"), "Y");
  // Only the spelling the table itself uses is filled; the hyphenated spelling from the input is
  // not added beside it.
  EXPECT_FALSE(option_table_value(OptionTable::DefaultDisplaySettings, "show-remote-cursor"));
  EXPECT_EQ(option_table_value(OptionTable::DefaultDisplaySettings, "touch-mode"), "Y");
  EXPECT_FALSE(option_table_value(OptionTable::DefaultLocalSettings, "touch-mode"));
  EXPECT_EQ(option_table_value(OptionTable::DefaultLocalSettings, "theme"), "dark");
  EXPECT_EQ(get_option("api-server"), "http://a");
  EXPECT_EQ(option_table_value(OptionTable::BuiltinSettings, "hide-tray"), "Y");
  // "view_only" is no hyphenated form: it goes everywhere under both forms, and as it
  // sorts after "view-only" its value is the one left in the display table.
  for (auto t : {OptionTable::DefaultDisplaySettings, OptionTable::DefaultLocalSettings,
                 OptionTable::DefaultSettings, OptionTable::BuiltinSettings}) {
    EXPECT_EQ(option_table_value(t, "view-only"), "2");
    EXPECT_EQ(option_table_value(t, "view_only"), "2");
    EXPECT_FALSE(option_table_value(t, "not_a_string"));
  }
  // The settings above were applied as defaults, so nothing may have leaked into the forced table.
  EXPECT_TRUE(option_table(OptionTable::OverrideSettings).empty());
  apply_custom_client_settings(json::array({"x"}), true);  // not an object: nothing
  EXPECT_TRUE(option_table(OptionTable::OverrideSettings).empty());
}

// The serial has a floor of 3: stored 0, 3 and -5 all read as 3, while 4 reads as 4.
TEST_F(Options, SerialNatTypeAndUnlockPin) {
  for (int stored_serial : {0, 3, -5}) {
    ASSERT_TRUE(set_serial(stored_serial));
    EXPECT_EQ(get_serial(), 3);
  }
  ASSERT_TRUE(set_serial(4));
  EXPECT_EQ(get_serial(), 4);
  ASSERT_TRUE(set_nat_type(2));
  EXPECT_EQ(get_nat_type(), 2);
  ASSERT_TRUE(set_unlock_pin("99"));
  EXPECT_EQ(get_unlock_pin(), "99");
  // Only the exact text "Y" disables the PIN; a lower-case "y" leaves "99" readable.
  apply_custom_client_settings(json{{"disable-unlock-pin", "y"}}, false);
  EXPECT_EQ(get_unlock_pin(), "99");
  apply_custom_client_settings(json{{"disable-unlock-pin", "Y"}}, true);
  EXPECT_TRUE(is_unlock_pin_disabled());
  EXPECT_EQ(get_unlock_pin(), "");
  // While the PIN is disabled the setter succeeds without storing, so the record keeps "99"
  // although the getter answers with empty text.
  ASSERT_TRUE(set_unlock_pin("11"));
  EXPECT_EQ(get_config2().unlock_pin, "99");
}

// ---- proxy settings ----

TEST_F(Options, ForcedProxyIsAnsweredWhole) {
  // One forced proxy key, even with an empty value, decides all three fields: the saved "u" and
  // "p" must not be mixed into the answer.
  ASSERT_TRUE(set_socks(Socks5Server{"saved", "u", "p"}));
  apply_custom_client_settings(json{{"proxy-url", ""}}, true);
  EXPECT_EQ(get_socks(), (Socks5Server{"", "", ""}));
  // Comparing the file's content before and after shows that a save under a forced proxy succeeds
  // but changes nothing.
  const auto before = read("2");
  ASSERT_TRUE(set_socks(Socks5Server{"other", "", ""}));
  EXPECT_EQ(read("2"), before);
}

TEST_F(Options, SavingTheDefaultProxy) {
  apply_custom_client_settings(
      json{{"proxy-url", "http://d"}, {"proxy-username", "du"}, {"proxy-password", "dp"}}, false);
  EXPECT_EQ(get_socks(), (Socks5Server{"http://d", "du", "dp"}));
  // A proxy equal to the default in all three fields is not stored, so no file appears.
  ASSERT_TRUE(set_socks(Socks5Server{"http://d", "du", "dp"}));
  EXPECT_FALSE(std::filesystem::exists(file("2")));
  // One differing field, here the password, is enough to store the whole proxy.
  ASSERT_TRUE(set_socks(Socks5Server{"http://d", "du", "other"}));
  EXPECT_EQ(get_config2().socks, (Socks5Server{"http://d", "du", "other"}));
  // Clearing the stored proxy uncovers the default again and drops the socks entry from the file.
  ASSERT_TRUE(set_socks(std::nullopt));
  EXPECT_FALSE(get_config2().socks);
  EXPECT_EQ(get_socks(), (Socks5Server{"http://d", "du", "dp"}));
  EXPECT_FALSE(python_toml(file("2")).contains("socks"));
}

// The default names only the URL. Its absent user name and password do not count as equal to empty
// ones, so this proxy is stored although the texts would look the same.
TEST_F(Options, MissingDefaultKeysNeverCompareEqual) {
  apply_custom_client_settings(json{{"proxy-url", "http://d"}}, false);
  ASSERT_TRUE(set_socks(Socks5Server{"http://d", "", ""}));
  EXPECT_TRUE(get_config2().socks);
  std::filesystem::remove(file("2"));
  ASSERT_TRUE(set_socks(Socks5Server{"http://d", "", ""}));  // same again: no write
  EXPECT_FALSE(std::filesystem::exists(file("2")));
}

}  // namespace
}  // namespace jvq_common::config::testing

namespace jvq_common::config::testing {
namespace {

// Eight threads set six distinct keys each, 8 * 6 = 48. A setter that read the map, changed it and
// wrote it back without excluding the others would drop keys, in memory or in the file written
// last.
TEST_F(Options, ConcurrentSettersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // The results are ignored here because a lost or failed set shows up in the counts after the
      // join.
      for (int i = 0; i < 6; ++i)
        (void)set_option("k" + std::to_string(t) + "-" + std::to_string(i),
                         "v" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  auto options = python_toml(file("2"))["options"];
  EXPECT_EQ(options.size(), 48u);
  EXPECT_EQ(options["k7-5"], "v5");
  EXPECT_EQ(get_options().size(), 48u);
}

}  // namespace
}  // namespace jvq_common::config::testing
