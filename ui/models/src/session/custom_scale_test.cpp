// The custom scale of a session as the core stores it ("custom_scale_percent", a whole
// percent as text) and the workspace a touch page's picture fits into.
#include <gtest/gtest.h>

#include "session/session_window_fixture.hpp"
#include "ui_models/custom_scale.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

TEST(CustomScale, StoredTextsGiveAWholePercentWithinFiveAndAThousand) {
  const std::pair<std::optional<QString>, int> cases[] = {
      {std::nullopt, 100},
      {QString(), 100},
      {QStringLiteral("abc"), 100},
      {QStringLiteral("1e3"), 100},
      {QStringLiteral("12.5"), 100},
      {QStringLiteral("nan"), 100},
      {QStringLiteral("25%"), 100},
      // Beyond 64 bits the text is no integer at all.
      {QStringLiteral("99999999999999999999"), 100},
      {QStringLiteral("-99999999999999999999"), 100},
      // Within 64 bits it is one, only beyond the bound.
      {QStringLiteral("99999999999"), 1000},
      {QStringLiteral("9223372036854775807"), 1000},
      {QStringLiteral("-9223372036854775808"), 5},
      {QStringLiteral("3"), 5},
      {QStringLiteral("2500"), 1000},
      {QStringLiteral("5000"), 1000},
      {QStringLiteral("-20"), 5},
      {QStringLiteral("+250"), 250},
      {QStringLiteral("250"), 250},
      {QStringLiteral("5"), 5},
      {QStringLiteral("1000"), 1000},
  };
  for (const auto& [text, percent] : cases)
    EXPECT_EQ(parseCustomScalePercent(text), percent) << text.value_or("none").toStdString();
}

TEST(CustomScale, PercentsBecomeFactorsWithinTheBounds) {
  const std::pair<std::int64_t, double> cases[] = {
      {0, 0.05}, {5, 0.05}, {100, 1.0}, {250, 2.5}, {1000, 10.0}, {5000, 10.0}, {-3, 0.05}};
  for (const auto& [percent, scale] : cases) EXPECT_DOUBLE_EQ(percentToScale(percent), scale) << percent;
  EXPECT_EQ(clampCustomScalePercent(4), 5);
  EXPECT_EQ(clampCustomScalePercent(1001), 1000);
  EXPECT_EQ(clampCustomScalePercent(std::numeric_limits<std::int64_t>::min()), 5);
}

TEST(CustomScale, TheSessionsStoredValueIsReadAndAFailedReadFailsTheFuture) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool fails;
    int percent;
  };
  const Case cases[] = {
      {"none stored", std::nullopt, false, 100},
      {"40", "40", false, 40},
      {"abc", "abc", false, 100},
      {"the read fails", "40", true, 0},
  };
  for (const Case& c : cases) {
    testing::SessionWindow w;
    w.core.answers["sessionGetUiOption"] = c.stored ? Value{*c.stored} : Value{};
    if (c.fails) w.core.failures["sessionGetUiOption"] = "no session";
    QFuture<int> percent = getSessionCustomScalePercent(w.ffi->impl(), w.ffi->session());
    QFuture<double> scale = getSessionCustomScale(w.ffi->impl(), w.ffi->session());
    ASSERT_TRUE(process_until([&] { return percent.isFinished() && scale.isFinished(); })) << c.name;
    const auto calls = w.core.calls_of("sessionGetUiOption");
    ASSERT_EQ(calls.size(), 2u) << c.name;
    EXPECT_EQ(calls[0].text(1), "custom_scale_percent") << c.name;
    if (c.fails) {
      EXPECT_THROW(percent.result(), std::exception) << c.name;
      EXPECT_THROW(scale.result(), std::exception) << c.name;
      continue;
    }
    EXPECT_EQ(percent.result(), c.percent) << c.name;
    EXPECT_DOUBLE_EQ(scale.result(), c.percent / 100.0) << c.name;
  }
}

TEST(CustomScale, TheWorkspaceLosesTheSidePaddingOnly) {
  const ScreenMetrics screen{QSizeF(1000, 700), QMarginsF(30, 12, 20, 34)};
  EXPECT_EQ(vqkWorkspaceFitSize(screen), QSizeF(950, 700));
  EXPECT_EQ(vqkWorkspaceFitSize({QSizeF(1000, 700), QMarginsF()}), QSizeF(1000, 700));
}

}  // namespace
}  // namespace ui_models
