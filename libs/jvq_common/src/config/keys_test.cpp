#include <set>

#include "config/config_test_fixture.hpp"
#include "jvq_common/config/keys.hpp"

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

class Keys : public ConfigTest {};

// A value of the key's kind that differs from its fallback, and the text it is stored as.
std::pair<bool, std::string> other_value(const keys::Flag& k) {
  return {!k.fallback, k.fallback ? "N" : "Y"};
}
std::pair<std::string, std::string> other_value(const keys::Text& k) {
  return {std::string(k.name) + "-value", std::string(k.name) + "-value"};
}
std::pair<std::int64_t, std::string> other_value(const keys::Number& k) {
  return {k.fallback + 4, std::to_string(k.fallback + 4)};
}

TEST_F(Keys, EveryKeyRoundTripsThroughTheStoreUnderItsOwnName) {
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
          const auto stored = python_toml(file("2"))["options"][std::string(k.name)];
          // The store keeps the proxy password sealed, never as written.
          if (k.name == keys::kProxyPassword.name)
            EXPECT_NE(stored, text);
          else
            EXPECT_EQ(stored, text);
          ASSERT_TRUE(set_text(k, ""));
          EXPECT_EQ(get(k), k.fallback);
          EXPECT_FALSE(get_config2().options.contains(std::string(k.name)));
        };
        (check(key), ...);
      },
      keys::kAll);
  EXPECT_EQ(names.size(), std::tuple_size_v<std::decay_t<decltype(keys::kAll)>>);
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
