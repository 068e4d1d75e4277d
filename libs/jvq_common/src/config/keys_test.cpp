#include <set>
#include <type_traits>

#include "config/config_test_fixture.hpp"
#include "jvq_common/config/keys.hpp"
#include "jvq_common/config/local_config.hpp"

namespace jvq_common::config::testing {
namespace {

template <class K>
concept Readable = requires(const K& k) {
  config::get(k);
};
static_assert(Readable<keys::Flag> && Readable<keys::Text> && Readable<keys::Number>);
static_assert(!Readable<Key<double>>);
// A text given for a flag is refused, not read as `true`.
template <class V>
concept FlagValue = requires(V v) {
  config::set(keys::kAllowWebsocket, v);
};
static_assert(FlagValue<bool> && !FlagValue<const char*>);

// A local key names another store: it does not stand in for a settings key, nor a text
// for a local flag.
static_assert(!std::is_convertible_v<local_keys::Flag, keys::Flag>);
static_assert(!std::is_convertible_v<keys::Text, local_keys::Text>);
template <class V>
concept LocalFlagValue = requires(V v) {
  config::set(local_keys::kEnableWebrtc, v);
};
static_assert(LocalFlagValue<bool> && !LocalFlagValue<const char*>);

// A value of the key's kind that differs from its fallback, and the text it is stored as.
template <class Store>
std::pair<bool, std::string> other_value(const Key<bool, Store>& k) {
  return {!k.fallback, k.fallback ? "N" : "Y"};
}
template <class Store>
std::pair<std::string, std::string> other_value(const Key<std::string_view, Store>& k) {
  return {std::string(k.name) + "-value", std::string(k.name) + "-value"};
}
std::pair<std::int64_t, std::string> other_value(const keys::Number& k) {
  return {k.fallback + 4, std::to_string(k.fallback + 4)};
}

class Keys : public ConfigTest {
 protected:
  // Each key of `all` reads its fallback unset, is stored under its own name as its kind's
  // text, reads back as set, and is gone from the store when set to the empty text.
  template <class All, class Held>
  void every_key_round_trips(const All& all, std::string_view suffix, Held held) {
    std::set<std::string_view> names;
    std::apply(
        [&](const auto&... key) {
          auto check = [&](const auto& k) {
            SCOPED_TRACE(std::string(k.name));
            EXPECT_TRUE(names.insert(k.name).second) << "listed twice";
            EXPECT_EQ(get(k), k.fallback);
            EXPECT_EQ(get_text(k), "");
            const auto [value, text] = other_value(k);
            ASSERT_TRUE(set(k, value));
            EXPECT_EQ(get(k), value);
            const auto stored = python_toml(file(suffix))["options"][std::string(k.name)];
            // The store keeps the proxy password sealed, never as written.
            if (k.name == keys::kProxyPassword.name)
              EXPECT_NE(stored, text);
            else
              EXPECT_EQ(stored, text);
            ASSERT_TRUE(set_text(k, ""));
            EXPECT_EQ(get(k), k.fallback);
            EXPECT_FALSE(held(k.name));
          };
          (check(key), ...);
        },
        all);
    EXPECT_EQ(names.size(), std::tuple_size_v<All>);
  }
};

TEST_F(Keys, EveryKeyRoundTripsThroughTheStoreUnderItsOwnName) {
  every_key_round_trips(keys::kAll, "2", [](std::string_view name) {
    return get_config2().options.contains(std::string(name));
  });
}

TEST_F(Keys, EveryLocalKeyRoundTripsThroughTheLocalStoreUnderItsOwnName) {
  every_key_round_trips(local_keys::kAll, "_local", [](std::string_view name) {
    return get_local_config().options.contains(std::string(name));
  });
}

TEST(KeyValues, StoredTextReadsByTheKindsRules) {
  constexpr keys::Flag off{"off", false};
  constexpr keys::Flag on{"on", true};
  struct FlagCase {
    const keys::Flag& key;
    std::string_view text;
    bool want;
  } flags[] = {{off, "Y", true},  {off, "y", false},   {off, "", false},
               {off, "N", false}, {off, "YES", false}, {on, "N", false},
               {on, "n", true},   {on, "", true},      {on, "Y", true}};
  for (const auto& c : flags)
    EXPECT_EQ(option_value(c.key, c.text), c.want) << c.key.name << " '" << c.text << "'";

  constexpr keys::Number six{"n", 6};
  struct NumberCase {
    std::string_view text;
    std::int64_t want;
  } numbers[] = {{"8", 8},
                 {"10", 10},
                 {"0", 0},
                 {"", 6},
                 {"08", 6},
                 {"+8", 6},
                 {"-1", 6},
                 {"-0", 6},
                 {"8 ", 6},
                 {"x", 6},
                 {"99999999999999999999", 6}};
  for (const auto& c : numbers) EXPECT_EQ(option_value(six, c.text), c.want) << c.text;

  EXPECT_EQ(option_value(keys::Text{"t", "d"}, ""), "d");
  EXPECT_EQ(option_value(keys::Text{"t", "d"}, " "), " ");
}

}  // namespace
}  // namespace jvq_common::config::testing
