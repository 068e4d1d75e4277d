// A session's message boxes, toasts and reconnection on a fake clock, and the audit GUID
// query against real loopback API servers.
#include <gtest/gtest.h>

#include "api_server/api_server.hpp"
#include "jvq_common/base/log.hpp"
#include "log_testing.hpp"
#include "session/session_testing.hpp"
#include "ui_core/msgbox.hpp"

namespace ui_models {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using ui_abi::Value;
using namespace session_testing;

Value text_value(const std::string& s) { return Value{s}; }

using ui_models::log_testing::Logged;

const char* const kOffline =
    R"({"name":"msgbox","type":"error","title":"Connection Error","text":"Remote desktop is offline","link":""})";

struct Shown : Session {
  explicit Shown(bool connected = true) {
    EXPECT_TRUE(t->show());
    start();
    if (connected) push(kTwoDisplays);
  }
  FfiModel& m() { return *ffi->ffiModel(); }
  // The text of the Reconnect button of the open box, or none.
  std::optional<int> countdown() {
    auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(ffi->dialogs());
    if (!box) return std::nullopt;
    for (QObject* o : box->buttons())
      if (auto* b = qobject_cast<ui_core::DialogButtonModel*>(o); b && b->remaining() >= 0)
        return b->remaining();
    return std::nullopt;
  }
};

TEST(SessionRetry, OfflineReportsOfAConnectedPeerRetryWithDoublingDelaysForThirtySeconds) {
  Shown s;
  const int want[] = {1, 2, 4};
  for (int delay : want) {
    s.push(kOffline);
    EXPECT_EQ(s.countdown(), delay);
    const std::size_t before = s.count("sessionReconnect");
    s.clock.advance(delay * 1000 - 1);
    EXPECT_EQ(s.count("sessionReconnect"), before);
    s.clock.advance(1);
    EXPECT_EQ(s.count("sessionReconnect"), before + 1) << delay;
  }
  s.clock.advance(31'000 - 7000);
  s.push(kOffline);
  EXPECT_EQ(s.countdown(), std::nullopt);
  EXPECT_EQ(s.m().reconnectDelay, 1);
  s.clock.advance(70'000);
  EXPECT_EQ(s.count("sessionReconnect"), 3u);
}

TEST(SessionRetry, APeerThatNeverConnectedIsNotRetriedAndAskedRetriesStopDoublingAt64s) {
  Shown never(false);
  never.push(kOffline);
  never.clock.advance(10'000);
  EXPECT_EQ(never.count("sessionReconnect"), 0u);

  Shown s;
  std::vector<int> delays;
  for (int i = 0; i < 9; ++i) {
    delays.push_back(s.m().reconnectDelay);
    // Any title retries when asked; only a connection error shows the countdown.
    s.push(
        R"({"name":"msgbox","type":"error","title":"Other","text":"x","link":"","hasRetry":"true"})");
  }
  EXPECT_EQ(delays, (std::vector<int>{1, 2, 4, 8, 16, 32, 64, 64, 64}));
  EXPECT_EQ(s.countdown(), std::nullopt);
  s.clock.advance(64'000);
  EXPECT_EQ(s.count("sessionReconnect"), 1u) << "one timer, replaced each time";
  // A box without retry starts a new series.
  s.push(R"({"name":"msgbox","type":"info","title":"t","text":"x","link":""})");
  EXPECT_EQ(s.m().reconnectDelay, 1);
}

TEST(SessionRetry, TwoRestartsSendOneReconnectAndOneTimer) {
  Shown s;
  const char* restart =
      R"({"name":"msgbox","type":"restarting","title":"Restarting remote device","text":"remote_restarting_tip","link":""})";
  s.push(restart);
  s.push(restart);
  EXPECT_EQ(s.count("sessionReconnect"), 1u);
  s.clock.advance(5000);
  EXPECT_EQ(s.count("sessionReconnect"), 2u);
  EXPECT_TRUE(process_until([&] { return !s.ffi->dialogs().tags().isEmpty(); })) << "Connecting...";
  s.clock.advance(10'000);
  EXPECT_EQ(s.count("sessionReconnect"), 2u);
}

TEST(SessionRetry, TheRelayHintKeepsItsRelayButtonWithoutTheHintText) {
  const std::pair<const char*, bool> cases[] = {{"Failed 10054", false}, {"Timed out", true}};
  for (const auto& [text, hinted] : cases) {
    Shown s;
    s.push(QString(R"({"name":"msgbox","type":"relay-hint","title":"Connection Error","text":"%1","link":""})")
               .arg(text));
    auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(s.ffi->dialogs());
    ASSERT_NE(box, nullptr) << text;
    EXPECT_EQ(box->text.contains("relay_hint_tip"), hinted) << text;
    QStringList labels;
    for (QObject* o : box->buttons()) labels << qobject_cast<ui_core::DialogButtonModel*>(o)->label();
    EXPECT_EQ(labels, (QStringList{"Close", "Connect via relay", "Retry"})) << text;
    qobject_cast<ui_core::DialogButtonModel*>(box->buttons().at(1))->press();
    const auto reconnects = s.core.calls_of("sessionReconnect");
    ASSERT_EQ(reconnects.size(), 1u);
    EXPECT_EQ(reconnects[0].args[1], core_abi::Arg{true});
  }
}

TEST(SessionToasts, TheDurationIsAPositiveWholeNumberOfMillisecondsUpToAMinute) {
  const std::pair<QJsonValue, int> cases[] = {
      {QJsonValue(), 2000},       {QJsonValue("500"), 500},   {QJsonValue("0"), 2000},
      {QJsonValue("-5"), 2000},   {QJsonValue("1.5"), 2000},  {QJsonValue("nan"), 2000},
      {QJsonValue("abc"), 2000},  {QJsonValue("90000"), 60000}, {QJsonValue(700), 700},
      {QJsonValue("99999999999"), 2000},
  };
  for (const auto& [v, ms] : cases) EXPECT_EQ(toastDurationMs(v), ms) << v.toString().toStdString();
  Shown s;
  s.push(R"({"name":"toast","type":"error","text":"bad"})");
  ASSERT_EQ(s.t->w->toasts().entries().size(), 1);
  auto* toast = qobject_cast<ui_core::ToastModel*>(s.t->w->toasts().entries().at(0));
  EXPECT_EQ(toast->kind, static_cast<int>(ui_core::ToastKind::Error));
  s.push(R"({"name":"toast","text":""})");
  ASSERT_EQ(s.t->w->toasts().entries().size(), 1) << "the new one replaces it";
  EXPECT_TRUE(qobject_cast<ui_core::ToastModel*>(s.t->w->toasts().entries().at(0))->loading);
  s.clock.advance(2000);
  EXPECT_TRUE(process_until([&] { return s.t->w->toasts().entries().isEmpty(); }));
}

// An audited session over a real API server on this machine.
struct AuditedSession : Shown {
  AuditedSession() : Shown(false) {
    core.answers["mainGetLocalOption:allow-ask-for-note"] = text_value("Y");
    core.answers["mainGetLocalOption:access_token"] = text_value("tok-9");
    core.answers["mainGetLocalOption:enable-ui-http-on-core"] = text_value("N");
    core.answers["sessionGetConnSessionId"] = text_value("conn 1&2");
  }
  void serve(const std::string& api, const std::string& audit) {
    core.answers["mainGetApiServer"] = text_value(api);
    core.answers["sessionGetAuditServerSync"] = text_value(audit + "/api/audit/conn/active");
  }
};

TEST(SessionAudit, TheQueryGoesWithTheTokenOnlyToTheApiServer) {
  Logged log;
  ApiServer api([](const ApiRequest&) { return ApiReply{200, "\"guid-1\"", {}}; });
  ApiServer other([](const ApiRequest&) { return ApiReply{200, "\"guid-2\"", {}}; });
  {
    AuditedSession a;
    a.serve(api.url(), other.url());
    a.push(kTwoDisplays);
    EXPECT_TRUE(process_until([&] { return log.sink->contains("not asked"); }));
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(a.count("sessionSetAuditGuid"), 0u);
  }
  AuditedSession a;
  a.serve(api.url(), api.url());
  a.push(kTwoDisplays);
  ASSERT_TRUE(process_until([&] { return a.count("sessionSetAuditGuid") == 1; }));
  const std::vector<ApiRequest> got = api.requests();
  ASSERT_EQ(got.size(), 1u);
  const ApiRequest& r = got[0];
  EXPECT_EQ(r.target, "/api/audit/conn/active?id=peer&session_id=conn%201%262&conn_type=0");
  EXPECT_EQ(r.header("Authorization"), "Bearer tok-9");
  EXPECT_EQ(a.core.calls_of("sessionSetAuditGuid")[0].text(1), "guid-1");
}

TEST(SessionAudit, A404EndsTheQueryAndItsBodyIsLoggedShort) {
  Logged log;
  ApiServer api([](const ApiRequest&) { return ApiReply{404, std::string(1000, 'z') + "tail", {}}; });
  AuditedSession a;
  a.serve(api.url(), api.url());
  a.push(kTwoDisplays);
  ASSERT_TRUE(process_until([&] { return log.sink->contains("Status: 404"); }));
  a.clock.advance(60'000);
  EXPECT_EQ(api.requests().size(), 1u);
  EXPECT_FALSE(log.sink->contains("tail"));
}

}  // namespace
}  // namespace ui_models
