// The Display tab's rules: number texts, the codec and privacy-mode lists the core
// offers, and the "other" defaults' off values and read-only rule.
#include "display_rules.hpp"

#include <gtest/gtest.h>

namespace ui_settings {
namespace {

TEST(DisplayRules, RealTextHasOneDigitAfterThePointAtLeast) {
  const std::pair<double, const char*> cases[] = {{50, "50.0"}, {0.1, "0.1"}, {1500, "1500.0"}, {12.5, "12.5"},
                                                  {100.25, "100.25"}};
  for (auto [v, text] : cases) EXPECT_EQ(real_text(v), QString::fromLatin1(text)) << v;
}

TEST(DisplayRules, StoredNumbersThatAreNotFiniteReadAsTheDefault) {
  const std::pair<const char*, double> reals[] = {{"75.5", 75.5}, {"80", 80},  {"nan", 50}, {"inf", 50},
                                                  {"-inf", 50},   {"1e999", 50}, {"", 50},  {"abc", 50}};
  for (auto [text, v] : reals) EXPECT_EQ(stored_real(QString::fromLatin1(text), 50), v) << text;
  const std::pair<const char*, int> ints[] = {{"250", 250}, {"5", 5}, {"2.5", 100}, {"", 100}, {"1e3", 100}};
  for (auto [text, v] : ints) EXPECT_EQ(stored_int(QString::fromLatin1(text), 100), v) << text;
}

TEST(DisplayRules, HardwareCodecsOnlyWhereTheCoreSaysTrue) {
  auto values = [](const char* json) {
    QStringList out;
    for (const auto& c : codec_choices(QString::fromLatin1(json))) out << c.value;
    return out;
  };
  const QStringList soft{"auto", "vp8", "vp9", "av1"};
  EXPECT_EQ(values(R"({"h264":false,"h265":false})"), soft);
  EXPECT_EQ(values("{}"), soft);
  EXPECT_EQ(values(R"({"h264":true,"h265":true})"), (soft + QStringList{"h264", "h265"}));
  EXPECT_EQ(values(R"({"h265":true})"), soft + QStringList{"h265"});
  // Not readable: the software codecs, and the hardware ones read before the fault.
  EXPECT_EQ(values("not json"), soft);
  EXPECT_EQ(values("[true]"), soft);
  EXPECT_EQ(values(R"({"h264":true,"h265":"yes"})"), soft + QStringList{"h264"});
}

TEST(DisplayRules, PrivacyModeGroupNeedsTwoImplementations) {
  EXPECT_FALSE(privacy_mode_impls(R"([["a","A"]])"));
  EXPECT_FALSE(privacy_mode_impls("{}"));
  EXPECT_FALSE(privacy_mode_impls("garbage"));
  auto two = privacy_mode_impls(R"([["a","A"],["b"],["c","C"],[1,"D"]])");
  ASSERT_TRUE(two);
  const std::vector<DisplayChoice> want{{"a", "A"}, {"c", "C"}};
  EXPECT_EQ(*two, want);
}

TEST(DisplayRules, OtherDefaultsOffValuesAndReadOnly) {
  EXPECT_EQ(otherDefaultSettings().size(), 20u);
  EXPECT_EQ(otherDefaultSettings().front().second, "view_only");
  EXPECT_EQ(otherDefaultSettings().back().second, kTerminalClipboardWrite);
  struct Case {
    const char* key;
    bool custom;
    const char* off;
  };
  for (const Case& c : {Case{"enable-file-copy-paste", false, "N"}, Case{"enable-file-copy-paste", true, "N"},
                        Case{"disable_audio", false, ""}, Case{"disable_audio", true, "N"}})
    EXPECT_EQ(other_off_value(QString::fromLatin1(c.key), c.custom), QString::fromLatin1(c.off)) << c.key;
  EXPECT_TRUE(other_read_only(kTerminalClipboardWrite, false, true));
  EXPECT_FALSE(other_read_only(kTerminalClipboardWrite, false, false));
  EXPECT_FALSE(other_read_only("view_only", false, true));
  EXPECT_TRUE(other_read_only("view_only", true, false));
}

}  // namespace
}  // namespace ui_settings
