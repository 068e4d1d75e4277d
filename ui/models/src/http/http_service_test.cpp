// The HTTP service: its routes and their rules over a recording core on a fake clock, and
// both routes against the API server double on loopback through the stand-in core.
#include <gtest/gtest.h>

#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>

#include "api_server/api_server.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/paths.hpp"
#include "recording_core.hpp"
#include "standin_window.hpp"
#include "testing/event.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_models/http_service.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using ui_core::testing::process_until;

// A recording core whose relayed states come from a script, one per poll.
class PollCore : public ui_core::testing::RecordingCore {
 public:
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (call.spec().method == std::string_view("mainGetHttpStatus") && !states.empty()) {
      seen.push_back({call.window, "mainGetHttpStatus", call.args});
      std::optional<std::string> s = states.front();
      if (states.size() > 1 || !repeat_last) states.pop_front();
      core_abi::post_ok(port, s ? ui_abi::Value{*s} : ui_abi::Value{});
      return;
    }
    RecordingCore::on_async(port, std::move(call));
  }
  std::deque<std::optional<std::string>> states;
  bool repeat_last = false;
};

template <class T>
bool finished(const QFuture<T>& f) {
  return process_until([&] { return f.isFinished(); });
}

// The error a failed future holds, as its message.
QString error_of(QFuture<HttpResponse> f) {
  try {
    f.waitForFinished();
    if (f.isCanceled() && f.resultCount() == 0) return QStringLiteral("canceled");
    (void)f.result();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

TEST(HttpRules, TheCoresAnswerParsesOrFailsAsBadInput) {
  struct Case {
    const char* answer;
    bool ok;
    int status;
    QByteArray bytes;
  } cases[] = {
      {R"({"status_code":401,"headers":{"X":"y"},"body":"no"})", true, 401, "no"},
      // JSON without a charset: UTF-8; a named, known one; Latin-1 without a content type.
      {R"({"status_code":200,"headers":{"content-type":"application/json"},"body":"中文"})", true,
       200, QByteArray("\xe4\xb8\xad\xe6\x96\x87")},
      {R"({"status_code":200,"headers":{"content-type":"text/plain; charset=UTF-8"},"body":"中"})",
       true, 200, QByteArray("\xe4\xb8\xad")},
      {R"({"status_code":200,"headers":{},"body":"é"})", true, 200, QByteArray("\xe9")},
      {R"({"status_code":200,"headers":{"content-type":"text/plain; charset=x-unknown"},"body":"é"})",
       true, 200, QByteArray("\xe9")},
      // Bad input.
      {R"({"status_code":200,"headers":{},"body":"中文"})", false, 0, {}},
      {R"({"status_code":200,"headers":{"Content-Type":"application/json"},"body":"中文"})", false, 0,
       {}},
      {R"({"status_code":200,"headers":{"content-type":"text/plain; charset=us-ascii"},"body":"é"})",
       false, 0, {}},
      {R"({"headers":{},"body":"x"})", false, 0, {}},
      {R"({"status_code":1.5,"headers":{},"body":"x"})", false, 0, {}},
      {R"({"status_code":"200","headers":{},"body":"x"})", false, 0, {}},
      {R"({"status_code":200,"headers":{"a":1},"body":"x"})", false, 0, {}},
      {R"({"status_code":200,"headers":{},"body":3})", false, 0, {}},
      {R"({"status_code":200,"body":"x"})", false, 0, {}},
      {R"([1])", false, 0, {}},
      {"not json", false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto r = parseHttpResponse(QString::fromUtf8(c.answer));
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().toStdString());
    if (!c.ok) continue;
    EXPECT_EQ(r->statusCode, c.status);
    EXPECT_EQ(r->bodyBytes, c.bytes);
    EXPECT_FALSE(r->reasonPhrase);
  }
}

// A window on a recording core; its option for the route and the proxy flag are set.
struct Recorded {
  PollCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  explicit Recorded(const char* on_core = "", bool proxy = false) {
    core.answers["mainGetLocalOption:enable-ui-http-on-core"] = ui_abi::Value{std::string(on_core)};
    core.answers["mainGetProxyStatus"] = ui_abi::Value{proxy};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
  }
  ui_core::WindowContext& w() { return *t->w; }
  // Steps the clock 100 ms at a time until the future is done, each step once the poll's
  // next timer (beside the deadline) is set; at most `limit_ms`.
  bool step_until(const QFuture<HttpResponse>& f, std::int64_t limit_ms) {
    for (std::int64_t ms = 0; ms < limit_ms; ms += 100) {
      process_until([&] { return f.isFinished() || clock.pending() >= 2; }, std::chrono::seconds(2));
      if (f.isFinished()) return true;
      clock.advance(100);
    }
    return process_until([&] { return f.isFinished(); }, std::chrono::seconds(1));
  }
};

TEST(HttpRules, TheRouteFollowsTheOptionAndTheProxy) {
  ApiServer api([](const ApiRequest&) { return ApiReply{200, "direct", {}}; });
  struct Case {
    const char* option;
    bool proxy;
    bool relayed;
  } cases[] = {{"", false, true}, {"Y", false, true}, {"", true, true},
               {"N", false, false}, {"N", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.proxy ? " proxy" : ""));
    Recorded r(c.option, c.proxy);
    r.core.states = {R"({"status_code":200,"headers":{},"body":"relayed"})"};
    auto f = get(r.w(), QString::fromStdString(api.url() + "/a"));
    ASSERT_TRUE(finished(f));
    ASSERT_EQ(error_of(f), "");
    EXPECT_EQ(f.result().body, c.relayed ? "relayed" : "direct");
    EXPECT_EQ(r.core.calls_of("mainHttpRequest").size(), c.relayed ? 1u : 0u);
  }
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST(HttpRules, RelayedRequestsCarryTheirHeadersAndPollEvery100Ms) {
  Recorded r;
  r.core.states = {" ", " ", " ", R"({"status_code":401,"headers":{},"body":"who"})"};
  const std::int64_t started = r.clock.steady_ms();
  auto f = put(r.w(), "https://api.test/a", std::nullopt, QString("{\"x\":1}"));
  ASSERT_TRUE(r.step_until(f, 2000));
  ASSERT_EQ(error_of(f), "");
  EXPECT_EQ(f.result().statusCode, 401);  // an answer, not an error
  EXPECT_EQ(f.result().body, "who");
  EXPECT_EQ(r.clock.steady_ms() - started, 300);
  EXPECT_EQ(r.core.calls_of("mainGetHttpStatus").size(), 4u);
  auto sent = r.core.calls_of("mainHttpRequest");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text(0), "https://api.test/a");
  EXPECT_EQ(sent[0].text(1), "put");
  EXPECT_EQ(sent[0].text(2), "{\"x\":1}");
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(sent[0].text(3))).object(),
            (QJsonObject{{"Content-Type", "application/json"}}));

  // A caller's headers go as they are.
  r.core.states = {R"({"status_code":200,"headers":{},"body":""})"};
  auto g = delete_(r.w(), "https://api.test/b", HttpHeaders{{"Authorization", "Bearer t"}});
  ASSERT_TRUE(r.step_until(g, 1000));
  sent = r.core.calls_of("mainHttpRequest");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].text(1), "delete");
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(sent[1].text(3))).object(),
            (QJsonObject{{"Authorization", "Bearer t"}}));
}

TEST(HttpRules, TheRelayedPollFailsAt35SecondsOrWhenTheCoreAnswersNull) {
  Recorded r;
  r.core.states = {" "};
  r.core.repeat_last = true;
  auto f = get(r.w(), "https://api.test/slow");
  ASSERT_FALSE(r.step_until(f, 34'900));
  EXPECT_GT(r.core.calls_of("mainGetHttpStatus").size(), 300u);
  r.clock.advance(100);
  ASSERT_TRUE(finished(f));
  EXPECT_EQ(error_of(f), "The HTTP request failed");

  r.core.repeat_last = false;
  r.core.states = {" ", std::nullopt};
  auto g = get(r.w(), "https://api.test/null");
  ASSERT_TRUE(r.step_until(g, 1000));
  EXPECT_EQ(error_of(g), "The HTTP request failed");
}

TEST(HttpRules, ClosingTheWindowCancelsItsRequests) {
  Recorded r;
  r.core.states = {" "};
  r.core.repeat_last = true;
  auto f = get(r.w(), "https://api.test/a");
  auto queued = get(r.w(), "https://api.test/a");
  r.step_until(f, 300);
  r.t.reset();
  EXPECT_TRUE(f.isFinished());
  EXPECT_TRUE(queued.isFinished());
  EXPECT_EQ(error_of(f), "canceled");
  EXPECT_EQ(error_of(queued), "canceled");
  r.clock.advance(40'000);
  QCoreApplication::processEvents();
}

TEST(HttpRules, AnUnreadableAnswerFailsAndItsLogHidesTheToken) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto before = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  Recorded r;
  const std::string answer = R"({"headers":{},"body":"{\"access_token\":\"sekrit-token-1\"}"})";
  r.core.states = {answer};
  auto f = post(r.w(), "https://api.test/login", std::nullopt, QString("{}"));
  ASSERT_TRUE(r.step_until(f, 1000));
  EXPECT_EQ(error_of(f), "Failed to parse response.\n" + QString::fromStdString(answer));
  EXPECT_TRUE(sink->contains("Failed to parse response\n"));
  EXPECT_FALSE(sink->contains("sekrit-token-1"));
  if (before) jvq_common::log::install_sink(before, true);
}

using Standin = ui_models::testing::StandinWindow;

class Routes : public ::testing::TestWithParam<bool> {};

TEST_P(Routes, TwoOverlappingPutsToOneUrlEachGetTheirOwnAnswer) {
  Standin s(GetParam());
  ApiServer api([](const ApiRequest& r) {
    return ApiReply{r.body == "{\"n\":1}" ? 201 : 202, "got " + r.body,
                    {{"Content-Type", "text/plain; charset=utf-8"}}};
  });
  const QString url = QString::fromStdString(api.url() + "/api/same");
  auto first = put(*s.t->w, url, std::nullopt, QString("{\"n\":1}"));
  auto second = put(*s.t->w, url, std::nullopt, QString("{\"n\":2}"));
  ASSERT_TRUE(finished(first));
  ASSERT_TRUE(finished(second));
  ASSERT_EQ(error_of(first), "");
  ASSERT_EQ(error_of(second), "");
  EXPECT_EQ(first.result().statusCode, 201);
  EXPECT_EQ(first.result().body, "got {\"n\":1}");
  EXPECT_EQ(second.result().statusCode, 202);
  EXPECT_EQ(second.result().body, "got {\"n\":2}");
  EXPECT_EQ(first.result().reasonPhrase.has_value(), GetParam());
  const auto got = api.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].header_count("Content-Type"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Http, Routes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Direct" : "Relayed"; });

TEST(HttpDirect, RedirectsStayOnTheirOriginAndNoHeaderIsAdded) {
  Standin s(true);
  ApiServer elsewhere([](const ApiRequest&) { return ApiReply{200, "elsewhere", {}}; });
  const std::string away = elsewhere.url("localhost") + "/there";
  ApiServer origin([&](const ApiRequest& r) {
    if (r.target == "/away") return ApiReply{302, "", {{"Location", away}}};
    if (r.target == "/hop") return ApiReply{302, "", {{"Location", "/here"}}};
    if (r.target == "/big") return ApiReply{200, std::string((16u << 20) + 1, 'x'), {}};
    return ApiReply{200, "here", {}};
  });
  const QString base = QString::fromStdString(origin.url());
  auto hop = get(*s.t->w, base + "/hop");
  ASSERT_TRUE(finished(hop));
  ASSERT_EQ(error_of(hop), "");
  EXPECT_EQ(hop.result().body, "here");

  auto away_f = get(*s.t->w, base + "/away", HttpHeaders{{"Authorization", "Bearer tok"}});
  ASSERT_TRUE(finished(away_f));
  if (error_of(away_f).isEmpty()) {
    EXPECT_EQ(away_f.result().statusCode, 302);
  }
  EXPECT_EQ(elsewhere.requests().size(), 0u);

  // Only the caller's header: no content type is added, also to a body.
  auto posted = post(*s.t->w, base + "/p", HttpHeaders{{"Authorization", "Bearer tok"}}, QString("{}"));
  ASSERT_TRUE(finished(posted));
  const auto last = origin.requests().back();
  EXPECT_EQ(last.method, "POST");
  EXPECT_EQ(last.body, "{}");
  EXPECT_FALSE(last.header("Content-Type"));
  EXPECT_EQ(last.header("Authorization"), "Bearer tok");

  // Other schemes, headers that would write further lines and oversized answers are
  // refused.
  const std::size_t before = origin.requests().size();
  struct Refused {
    QString url;
    HttpHeaders headers;
    const char* error;
  } refused[] = {
      {"file:///etc/passwd", {}, "Not an http or https address"},
      {base + "/h", {{"X-A", "v\r\nX-Injected: 1"}}, "Invalid header: X-A"},
      {base + "/h", {{"Bad Name", "v"}}, "Invalid header: Bad Name"},
      {base + "/big", {}, "The answer is larger than 16 MiB"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.error);
    auto f = get(*s.t->w, r.url, r.headers);
    ASSERT_TRUE(finished(f));
    EXPECT_TRUE(error_of(f).startsWith(r.error)) << error_of(f).toStdString();
  }
  ASSERT_EQ(origin.requests().size(), before + 1);
  EXPECT_EQ(origin.requests().back().target, "/big");
}

TEST(HttpDirect, AStalledServerTimesOut) {
  Standin s(true);
  quillon_testing::Event release;
  ApiServer stalled([&](const ApiRequest&) {
    release.wait_for(std::chrono::seconds(20));
    return ApiReply{200, "late", {}};
  });
  HttpService service(*s.t->w);
  service.directTimeoutMs = 300;
  auto f = service.sendRequest(QString::fromStdString(stalled.url() + "/slow"), HttpMethod::get);
  ASSERT_TRUE(finished(f));
  bool timed_out = false;
  try {
    f.waitForFinished();
    (void)f.result();
  } catch (const HttpError& e) {
    timed_out = e.timedOut();
  }
  EXPECT_TRUE(timed_out);
  release.set();
}

}  // namespace
}  // namespace ui_models
