// The server model's own side against the recording core, on a fake clock: the connect
// status it reads, the ID, the one-time password as shown and the password options.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "recording_core.hpp"
#include "ui_models/server_model.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

Value text(const char* s) { return Value{std::string(s)}; }

TEST(ServerModelStatus, ReadsOnlyIntegersOfAJsonObject) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> status, videos;
    bool malformed = false;
  };
  const Case cases[] = {
      {R"({"status_num":1,"video_conn_count":2})", 1, 2},
      {R"({"status_num":-5})", -5, std::nullopt},
      {R"({"status_num":2,"video_conn_count":0})", 2, 0},
      {R"({"other":{"a":[1,{"b":null}]},"status_num":0})", 0, std::nullopt},
      // The count is read only as an integer; the status stays readable.
      {R"({"status_num":1,"video_conn_count":1.5})", 1, std::nullopt, true},
      {R"({"status_num":1,"video_conn_count":"3"})", 1, std::nullopt, true},
      {R"({"status_num":1,"video_conn_count":null})", 1, std::nullopt},
      {R"({"status_num":1,"video_conn_count":99999999999999999999})", 1, std::nullopt, true},
      // No status: nothing is read.
      {R"({"status_num":1.5,"video_conn_count":2})", std::nullopt, std::nullopt},
      {R"({"status_num":"3"})", std::nullopt, std::nullopt},
      {R"({"status_num":1.0})", std::nullopt, std::nullopt},
      {R"({"status_num":1e0})", std::nullopt, std::nullopt},
      {R"({"status_num":18446744073709551615})", std::nullopt, std::nullopt},
      {R"({"video_conn_count":2})", std::nullopt, std::nullopt},
      {R"([{"status_num":1}])", std::nullopt, std::nullopt},
      {R"({"status_num":1} trailing)", std::nullopt, std::nullopt},
      {R"({"status_num":1)", std::nullopt, std::nullopt},
      {"not json", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_connect_status(QString::fromUtf8(c.text));
    ASSERT_EQ(got.has_value(), c.status.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->status_num, *c.status) << c.text;
    EXPECT_EQ(got->video_conn_count, c.videos) << c.text;
    EXPECT_EQ(got->video_conn_count_malformed, c.malformed) << c.text;
  }
}

struct ServerModelTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;

  ServerModelTest() {
    core.answers["mainGetOption:temporary-password-length"] = text("6");
    core.answers["mainGetOption:verification-method"] = text("use-both-passwords");
    core.answers["mainGetTemporaryPassword"] = text("abc123");
  }
  ServerModel& open() {
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    return t->w->globalFFI()->model<ServerModel>(*t->w);
  }
  template <class T>
  void wait(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  std::size_t count(const char* op) const { return core.calls_of(op).size(); }
};

TEST_F(ServerModelTest, TicksOnceOptionsAreSyncedThenEveryHalfSecond) {
  core.answers["optionSynced"] = Value{true};
  core.answers["mainGetConnectStatus"] = text(R"({"status_num":1})");
  ServerModel& m = open();
  EXPECT_EQ(&m, &t->w->globalFFI()->model<ServerModel>(*t->w));
  clock.advance(0);
  ASSERT_TRUE(process_until([&] { return count("mainGetConnectStatus") == 1 && m.passwordModelRuns() == 1; }));
  EXPECT_EQ(m.connectStatusNum, 1);
  clock.advance(ServerModel::kTickMs * 2);
  EXPECT_TRUE(process_until([&] { return count("mainGetConnectStatus") == 3 && m.passwordModelRuns() == 3; }));
}

TEST_F(ServerModelTest, NoFirstTickBeforeTheOptionsAreSynced) {
  core.answers["optionSynced"] = Value{false};
  ServerModel& m = open();
  clock.advance(0);
  ASSERT_TRUE(process_until([&] { return count("optionSynced") == 1; }));
  process_until([] { return false; }, std::chrono::seconds(0));
  EXPECT_EQ(count("mainGetConnectStatus"), 0u);
  EXPECT_EQ(m.passwordModelRuns(), 0);
}

TEST_F(ServerModelTest, AStatusThatIsNoIntegerChangesNothing) {
  ServerModel& m = open();
  QSignalSpy notified(&m, &ServerModel::changed);
  struct Step {
    const char* status;
    std::int64_t expect;
    int notifications;  // so far
  };
  const Step steps[] = {
      {R"({"status_num":1})", 1, 1},    {R"({"status_num":1})", 1, 1},
      {"not json", 1, 1},               {R"({"status_num":2.5})", 1, 1},
      {R"({"status_num":"0"})", 1, 1},  {R"([0])", 1, 1},
      {R"({"status_num":-1})", -1, 2},
  };
  // The password model is loaded first so that only the status notifies below.
  wait(m.updatePasswordModel());
  notified.clear();
  for (const Step& s : steps) {
    core.answers["mainGetConnectStatus"] = text(s.status);
    wait(m.statusTick());
    EXPECT_EQ(m.connectStatusNum, s.expect) << s.status;
    EXPECT_EQ(notified.size(), s.notifications) << s.status;
  }
}

TEST_F(ServerModelTest, TheOwnIdIsShownGroupedAndNotifiesOnChange) {
  core.answers["mainGetMyId"] = text("123456789");
  ServerModel& m = open();
  QSignalSpy notified(&m, &ServerModel::changed);
  wait(m.fetchID());
  EXPECT_EQ(m._serverId.text(), "123 456 789");
  EXPECT_EQ(m._serverId.id(), "123456789");
  wait(m.fetchID());
  EXPECT_EQ(notified.size(), 1);
  core.failures["mainGetMyId"] = "no id";
  wait(m.fetchID());
  EXPECT_EQ(m._serverId.text(), "123 456 789");
}

TEST_F(ServerModelTest, TheOneTimePasswordAsShown) {
  struct Case {
    const char* name;
    const char* approve;
    const char* method;
    const char* stop;  // "stop-service"
    const char* password;
    const char* shown;  // after a first run that showed "abc123"
  };
  const Case cases[] = {
      {"both passwords", "", "use-both-passwords", "", "xyz789", "xyz789"},
      {"temporary only", "password", "use-temporary-password", "", "xyz789", "xyz789"},
      {"click only", "click", "use-both-passwords", "", "xyz789", "-"},
      {"permanent only", "", "use-permanent-password", "", "xyz789", "-"},
      {"service stopped", "", "use-both-passwords", "Y", "xyz789", "-"},
      {"empty keeps the text", "", "use-both-passwords", "", "", "abc123"},
  };
  for (const Case& c : cases) {
    core.answers.clear();
    core.seen.clear();
    core.answers["mainGetOption:temporary-password-length"] = text("6");
    core.answers["mainGetTemporaryPassword"] = text("abc123");
    ServerModel& m = open();
    const QString generating = m.passwordText();
    EXPECT_FALSE(generating.isEmpty()) << c.name;
    wait(m.updatePasswordModel());
    EXPECT_EQ(m.passwordText(), "abc123") << c.name;
    core.answers["mainGetOption:approve-mode"] = text(c.approve);
    core.answers["mainGetOption:verification-method"] = text(c.method);
    core.answers["mainGetOption:stop-service"] = text(c.stop);
    core.answers["mainGetTemporaryPassword"] = text(c.password);
    wait(m.updatePasswordModel());
    EXPECT_EQ(m.passwordText(), c.shown) << c.name;
    EXPECT_EQ(m.approveMode(), c.approve) << c.name;
  }
}

TEST_F(ServerModelTest, AnEmptyFirstPasswordKeepsGenerating) {
  core.answers["mainGetTemporaryPassword"] = text("");
  ServerModel& m = open();
  const QString generating = m.passwordText();
  wait(m.updatePasswordModel());
  EXPECT_EQ(m.passwordText(), generating);
}

TEST_F(ServerModelTest, OptionsReadThroughTheirAllowedValues) {
  struct Case {
    const char* method;
    const char* length;
    const char* method_read;
    const char* length_read;
  };
  const Case cases[] = {
      {"use-permanent-password", "8", "use-permanent-password", "8"},
      {"use-temporary-password", "10", "use-temporary-password", "10"},
      {"", "12", "use-both-passwords", "6"},
      {"USE-PERMANENT-PASSWORD", "", "use-both-passwords", "6"},
  };
  ServerModel& m = open();
  for (const Case& c : cases) {
    core.answers["mainGetOption:verification-method"] = text(c.method);
    core.answers["mainGetOption:temporary-password-length"] = text(c.length);
    wait(m.updatePasswordModel());
    EXPECT_EQ(m.rawVerificationMethod(), c.method);
    EXPECT_EQ(m.verificationMethod(), c.method_read) << c.method;
    EXPECT_EQ(m.temporaryPasswordLength(), c.length_read) << c.length;
  }
}

TEST_F(ServerModelTest, OnlyALaterLengthChangeAsksForANewPassword) {
  ServerModel& m = open();
  wait(m.updatePasswordModel());  // "" -> "6": the first load
  EXPECT_EQ(count("mainUpdateTemporaryPassword"), 0u);
  wait(m.updatePasswordModel());
  EXPECT_EQ(count("mainUpdateTemporaryPassword"), 0u);
  core.answers["mainGetOption:temporary-password-length"] = text("8");
  wait(m.updatePasswordModel());
  EXPECT_EQ(count("mainUpdateTemporaryPassword"), 1u);
  wait(m.updatePasswordModel());
  EXPECT_EQ(count("mainUpdateTemporaryPassword"), 1u);
}

TEST_F(ServerModelTest, OverlappingRunsAreOneRunAndOneRerun) {
  ServerModel& m = open();
  wait(m.updatePasswordModel());
  const std::size_t reads = count("mainGetTemporaryPassword");
  core.answers["mainGetOption:temporary-password-length"] = text("8");
  // The ticks and the settings page ask while a run is under way.
  QFuture<void> first = m.updatePasswordModel();
  QFuture<void> second = m.updatePasswordModel();
  QFuture<void> third = m.updatePasswordModel();
  wait(first);
  wait(second);
  wait(third);
  EXPECT_EQ(count("mainGetTemporaryPassword") - reads, 2u);
  // One change of length, one new password.
  EXPECT_EQ(count("mainUpdateTemporaryPassword"), 1u);
  EXPECT_EQ(m.temporaryPasswordLength(), "8");
  // A failed read ends its run with nothing changed; the next run works.
  core.failures["mainGetTemporaryPassword"] = "core busy";
  core.answers["mainGetOption:approve-mode"] = text("click");
  wait(m.updatePasswordModel());
  EXPECT_EQ(m.approveMode(), "");
  core.failures.clear();
  wait(m.updatePasswordModel());
  EXPECT_EQ(m.approveMode(), "click");
  EXPECT_EQ(m.passwordText(), "-");
}

TEST_F(ServerModelTest, SettersWriteTheOptionsUnchangedAndLeaveTheFields) {
  ServerModel& m = open();
  wait(m.updatePasswordModel());
  core.seen.clear();
  wait(m.setApproveMode("password-click"));
  wait(m.setVerificationMethod("use-temporary-password"));
  wait(m.setTemporaryPasswordLength("10"));
  wait(m.switchAllowNumericOneTimePassword());
  auto set = core.calls_of("mainSetOption");
  ASSERT_EQ(set.size(), 4u);
  const std::pair<const char*, const char*> expected[] = {
      {"approve-mode", "password-click"},
      {"verification-method", "use-temporary-password"},
      {"temporary-password-length", "10"},
      {"allow-numeric-one-time-password", "Y"},
  };
  for (std::size_t i = 0; i < set.size(); ++i) {
    EXPECT_EQ(set[i].text(0), expected[i].first);
    EXPECT_EQ(set[i].text(1), expected[i].second);
  }
  EXPECT_EQ(m.approveMode(), "");
  EXPECT_EQ(m.temporaryPasswordLength(), "6");
  EXPECT_FALSE(m.allowNumericOneTimePassword);

  QSignalSpy notified(&m, &ServerModel::changed);
  wait(m.startService());
  EXPECT_EQ(count("mainStartService"), 1u);
  EXPECT_EQ(notified.size(), 1);
}

}  // namespace
}  // namespace ui_models
