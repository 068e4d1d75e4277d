#include "jvq_common/peer_config/peer_default_config.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using jvq_common::apply_peer_default_rule;
using jvq_common::PeerDefaultCache;
using jvq_common::PeerDefaultConfig;

namespace {

std::string rule(std::string_view key, std::optional<std::string> raw) {
  return apply_peer_default_rule(key, raw ? &*raw : nullptr);
}

}  // namespace

TEST(PeerDefaultRules, NothingStored) {
  struct {
    const char* key;
    const char* want;
  } cases[] = {
      {"view_style", "adaptive"},
      {"scroll_style", "scrollauto"},
      {"image_quality", "best"},
      {"codec-preference", "auto"},
      {"enable-file-copy-paste", "Y"},
      {"custom-fps", "60"},
      {"custom_image_quality", "50"},
      {"trackpad-speed", "100"},
      {"edge-scroll-edge-thickness", "100"},
      {"show_remote_cursor", ""},
      {"i444", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rule(c.key, std::nullopt), c.want) << c.key;
}

TEST(PeerDefaultRules, StoredValues) {
  struct {
    const char* key;
    const char* raw;
    const char* want;
  } cases[] = {
      {"view_style", "original", "original"},
      {"view_style", "Original", "adaptive"},
      {"scroll_style", "scrollbar", "scrollbar"},
      {"image_quality", "custom", "custom"},
      {"image_quality", "medium", "best"},
      {"codec-preference", "h265", "h265"},
      {"codec-preference", "H264", "auto"},
      {"enable-file-copy-paste", "", ""},
      {"enable-file-copy-paste", "yes", "Y"},
      {"enable-file-copy-paste", "N", "N"},
      {"custom-fps", "60.0", "60"},
      {"custom-fps", "30.5", "30.5"},
      {"custom-fps", "5", "5"},
      {"custom-fps", "120", "120"},
      {"custom-fps", "4.9", "60"},
      {"custom-fps", "121", "60"},
      {"custom-fps", " 30", "60"},
      {"custom-fps", "30 ", "60"},
      {"custom-fps", "3e1", "30"},
      {"custom-fps", "+45", "45"},
      {"custom-fps", "NaN", "60"},
      {"custom-fps", "inf", "60"},
      {"custom-fps", "", "60"},
      {"custom_image_quality", "4095", "4095"},
      {"custom_image_quality", "4095.5", "50"},
      {"custom_image_quality", "9.99", "50"},
      {"custom_image_quality", "10", "10"},
      {"trackpad-speed", "+250", "250"},
      {"trackpad-speed", "0010", "10"},
      {"trackpad-speed", "9", "100"},
      {"trackpad-speed", "1001", "100"},
      {"trackpad-speed", "2147483648", "100"},
      {"trackpad-speed", "99999999999999999999", "100"},
      {"trackpad-speed", "12.5", "100"},
      {"trackpad-speed", "", "100"},
      {"trackpad-speed", "+", "100"},
      {"trackpad-speed", "+-5", "100"},
      {"trackpad-speed", "1000", "1000"},
      {"edge-scroll-edge-thickness", "20", "20"},
      {"edge-scroll-edge-thickness", "150", "150"},
      {"edge-scroll-edge-thickness", "19", "100"},
      {"edge-scroll-edge-thickness", "151", "100"},
      {"edge-scroll-edge-thickness", "-20", "100"},
      {"show_remote_cursor", "Y", "Y"},
      {"zoom-cursor", "anything at all", "anything at all"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rule(c.key, std::string(c.raw)), c.want) << c.key << " = '" << c.raw << "'";
}

TEST(PeerDefaultRules, DecimalIntegers) {
  using jvq_common::parse_decimal_i32;
  EXPECT_EQ(parse_decimal_i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(parse_decimal_i32("2147483647"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(parse_decimal_i32("-2147483649"), std::nullopt);
  EXPECT_EQ(parse_decimal_i32("-"), std::nullopt);
  EXPECT_EQ(parse_decimal_i32("1_000"), std::nullopt);
}

TEST(PeerDefaultCache, ReloadsOnlyWhenMoreThanOneSecondOld) {
  using namespace std::chrono_literals;
  PeerDefaultCache::Clock::time_point now{};
  std::string stored = "original";
  PeerDefaultCache cache(
      [&] {
        PeerDefaultConfig c;
        c.options["view_style"] = stored;
        return c;
      },
      [&] { return now; });

  EXPECT_EQ(cache.get("view_style"), "original");
  EXPECT_EQ(cache.loads(), 1u);
  now += 500ms;
  stored = "bogus";  // the file is rewritten half a second after the load
  EXPECT_EQ(cache.get("view_style"), "original");
  now += 500ms;  // exactly one second: still the old copy
  EXPECT_EQ(cache.get("view_style"), "original");
  EXPECT_EQ(cache.loads(), 1u);
  now += 1ms;
  EXPECT_EQ(cache.get("view_style"), "adaptive");
  EXPECT_EQ(cache.loads(), 2u);
  for (int i = 0; i < 1000; ++i) cache.get("custom-fps");
  EXPECT_EQ(cache.loads(), 2u);
}

TEST(PeerDefaultCache, LayersDecideTheRawValue) {
  PeerDefaultCache cache(
      [] {
        PeerDefaultConfig c;
        c.options["image_quality"] = "low";
        c.options["custom-fps"] = "30";
        return c;
      },
      PeerDefaultCache::Clock::now,
      [](const auto& options, std::string_view key) -> std::optional<std::string> {
        if (key == "image_quality") return std::string("balanced");  // forced
        if (auto it = options.find(key); it != options.end()) return it->second;
        if (key == "scroll_style") return std::string("scrollbar");  // default table
        return std::nullopt;
      });
  EXPECT_EQ(cache.get("image_quality"), "balanced");
  EXPECT_EQ(cache.get("custom-fps"), "30");
  EXPECT_EQ(cache.get("scroll_style"), "scrollbar");
  EXPECT_EQ(cache.get("view_style"), "adaptive");
}
