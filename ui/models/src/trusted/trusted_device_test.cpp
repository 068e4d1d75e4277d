// The trusted devices as the core lists them: checked fields, what a bad answer leaves,
// the order, and the days remaining on a clock of the test's own.
#include "ui_models/trusted_device.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ui_models {
namespace {

constexpr std::int64_t kNow = 1'760'000'000'000;
constexpr std::int64_t kHour = 3'600'000;

std::string device(const char* hwid, std::int64_t time, const char* id = "123456789") {
  return nlohmann::json::parse(std::string(R"({"hwid":)") + hwid + R"(,"time":)" +
                               std::to_string(time) + R"(,"id":")" + id +
                               R"(","name":"anna","platform":"Linux"})")
      .dump();
}

TEST(TrustedDevice, DecodeKeepsWhatWasReadBeforeAFaultNewestFirst) {
  const std::string a = device("[1,2,255]", 100, "a"), b = device("[0]", 300, "b"),
                    c = device("[7]", 200, "c");
  struct Case {
    std::string answer;
    std::vector<std::string> ids;  // in the order listed
  } cases[] = {
      {"", {}},
      {"not json", {}},
      {R"({"hwid":[1]})", {}},
      {"[" + a + "," + b + "," + c + "]", {"b", "c", "a"}},
      // A fault stops the reading; what came before stays.
      {"[" + a + ",5," + b + "]", {"a"}},
      {"[" + a + "," + b + R"(,{"hwid":[256],"time":1,"id":"x","name":"","platform":""}])",
       {"b", "a"}},
      {"[" + a + R"(,{"hwid":[-1],"time":1,"id":"x","name":"","platform":""}])", {"a"}},
      {"[" + a + R"(,{"hwid":[1.5],"time":1,"id":"x","name":"","platform":""}])", {"a"}},
      {"[" + a + R"(,{"hwid":"AQI=","time":1,"id":"x","name":"","platform":""}])", {"a"}},
      {"[" + a + R"(,{"hwid":[1],"time":"1","id":"x","name":"","platform":""}])", {"a"}},
      {"[" + a + R"(,{"hwid":[1],"time":1.0,"id":"x","name":"","platform":""}])", {"a"}},
      {"[" + a + R"(,{"hwid":[1],"time":18446744073709551615,"id":"x","name":"","platform":""}])",
       {"a"}},
      {"[" + a + R"(,{"hwid":[1],"time":1,"id":5,"name":"","platform":""}])", {"a"}},
      {"[" + a + R"(,{"hwid":[1],"time":1,"id":"x","platform":""}])", {"a"}},
      {"[" + a + R"(,{"hwid":[1],"time":1,"id":"x","name":"","platform":null}])", {"a"}},
      // Cut short: not JSON at all, so nothing.
      {"[" + a + ",", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ids;
    for (const TrustedDevice& d : TrustedDevice::decode(QString::fromStdString(c.answer)))
      ids.push_back(d.id.toStdString());
    EXPECT_EQ(ids, c.ids) << c.answer;
  }
}

TEST(TrustedDevice, FieldsAndBytesAsTheCoreGaveThem) {
  auto d = TrustedDevice::fromJson(nlohmann::json::parse(
      R"({"hwid":[0,128,255],"time":-5,"id":"9","name":"Über","platform":"Mac OS"})"));
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->hwid, QByteArray("\x00\x80\xff", 3));
  EXPECT_EQ(d->time, -5);
  EXPECT_EQ(d->name, QString::fromUtf8("Über"));
  EXPECT_EQ(d->platform, "Mac OS");
  EXPECT_FALSE(TrustedDevice::fromJson(nlohmann::json::array()));
}

TEST(TrustedDevice, DaysRemainingRoundToTheNearestDayAndStopAtZero) {
  struct Case {
    std::int64_t trusted_ago_ms;
    const char* days;
  } cases[] = {
      {0, "90"},
      {static_cast<std::int64_t>(89.4 * 24) * kHour, "1"},
      {static_cast<std::int64_t>(89.6 * 24) * kHour, "0"},
      {90 * 24 * kHour, "0"},
      {91 * 24 * kHour, "0"},
      // 45.5 days left: a half goes up.
      {TrustedDevice::kTrustMs - 45 * TrustedDevice::kDayMs - 12 * kHour, "46"},
      {TrustedDevice::kTrustMs - 45 * TrustedDevice::kDayMs - 12 * kHour + 1, "45"},
      // Trusted "in the future" (a clock set back): the days left grow past 90.
      {-TrustedDevice::kDayMs, "91"},
  };
  for (const Case& c : cases) {
    TrustedDevice d;
    d.time = kNow - c.trusted_ago_ms;
    EXPECT_EQ(d.daysRemaining(kNow), c.days) << c.trusted_ago_ms;
  }
}

}  // namespace
}  // namespace ui_models
