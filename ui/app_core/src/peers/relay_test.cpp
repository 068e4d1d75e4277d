// The HTTP relay through the real bridge, polled as the UI polls it, against the API
// server double, directly and through tinyproxy.
#include <gtest/gtest.h>

#include "api_server/api_server.hpp"
#include "core_testing.hpp"
#include "jvq_common/config/socks.hpp"
#include "loopback/probe_testing.hpp"
#include "peers/peers.hpp"
#include "testing/event.hpp"
#include "testing/proxies.hpp"

namespace app_core::peers {
namespace {

namespace loopback = core_standin::loopback;

using app_core::testing::Window;
using loopback::testing::LoopbackCore;
using nlohmann::json;
using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;

// One relayed request as the UI's HTTP client makes it: start, then poll every 100 ms
// until the state is no longer " ". Null: failed.
json relay(Window& w, const std::string& url, const std::string& method,
           std::optional<std::string> body, const json& headers) {
  w.await(w.impl.mainHttpRequest(
      QString::fromStdString(url), QString::fromStdString(method),
      body ? std::optional<QString>(QString::fromStdString(*body)) : std::nullopt,
      QString::fromStdString(headers.dump())));
  for (int i = 0; i < 600; ++i) {  // a minute at most
    auto state = w.await(w.impl.mainGetHttpStatus(QString::fromStdString(url)));
    if (!state) return nullptr;
    if (*state != " ") return json::parse(state->toStdString());
    QThread::msleep(100);
  }
  ADD_FAILURE() << "still in progress after a minute";
  return nullptr;
}

ApiServer::Handler echo_request() {
  return [](const ApiRequest& r) {
    return ApiReply{207, r.method + " " + r.target + " [" + r.body + "]", {{"X-Answer", "yes"}}};
  };
}

TEST(Relay, MethodsBodiesAndHeadersDirectAndThroughAProxy) {
  LoopbackCore lc("{}");
  ApiServer api(echo_request());
  Window w;
  const json headers{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}};

  auto run_cases = [&] {
    struct Case {
      const char* method;
      std::optional<std::string> body;
      const char* want;
    } cases[] = {{"get", std::nullopt, "GET /api/a []"},
                 {"post", "{\"x\":1}", "POST /api/a [{\"x\":1}]"},
                 {"put", "{\"y\":2}", "PUT /api/a [{\"y\":2}]"},
                 {"delete", std::nullopt, "DELETE /api/a []"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.method);
      json answer = relay(w, api.url() + "/api/a", c.method, c.body, headers);
      ASSERT_TRUE(answer.is_object());
      EXPECT_EQ(answer["status_code"], 207);
      EXPECT_EQ(answer["body"], c.want);
      EXPECT_EQ(answer["headers"].value("X-Answer", ""), "yes");
      const auto got = api.requests().back();
      EXPECT_EQ(got.header("Authorization"), "Bearer tok");
      EXPECT_EQ(got.header("Content-Type"), "application/json");
      if (!c.body) {
        EXPECT_FALSE(got.header("Content-Length") && *got.header("Content-Length") != "0");
      }
    }
  };
  run_cases();

  if (!quillon_testing::have_program("tinyproxy")) GTEST_SKIP() << "tinyproxy missing";
  quillon_testing::TempDir dir;
  const quillon_testing::HeldPort port;
  auto tp = quillon_testing::start_tinyproxy(dir.path(), port, std::nullopt, true);
  ASSERT_TRUE(tp);
  ASSERT_TRUE(jvq_common::config::set_socks(
      jvq_common::config::Socks5Server{"http://" + port.address(), "", ""}));
  run_cases();
  EXPECT_TRUE(api.requests().back().header("Via"));  // it came through tinyproxy
}

TEST(Relay, ARedirectToAnotherHostCarriesNoAuthorization) {
  LoopbackCore lc("{}");
  ApiServer target([](const ApiRequest&) { return ApiReply{200, "there", {}}; });
  const std::string elsewhere = target.url("localhost") + "/there";
  ApiServer origin([&](const ApiRequest& r) {
    if (r.target == "/ftp") return ApiReply{302, "", {{"Location", "ftp://127.0.0.1/x"}}};
    return ApiReply{302, "", {{"Location", elsewhere}}};
  });
  Window w;
  json answer = relay(w, origin.url() + "/away", "get", std::nullopt,
                      json{{"Authorization", "Bearer tok"}});
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(answer["body"], "there");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_FALSE(target.requests()[0].header("Authorization"));
  EXPECT_EQ(origin.requests()[0].header("Authorization"), "Bearer tok");
  // Other schemes fail, given or reached by a redirect.
  EXPECT_TRUE(relay(w, origin.url() + "/ftp", "get", std::nullopt, json::object()).is_null());
  EXPECT_TRUE(relay(w, "file:///etc/passwd", "get", std::nullopt, json::object()).is_null());
  EXPECT_TRUE(relay(w, "ftp://127.0.0.1/x", "get", std::nullopt, json::object()).is_null());
}

TEST(Relay, AStalledServerFailsAtTheDeadline) {
  LoopbackCore lc("{}");
  lc.core->add_component(make_peers(*lc.core, PeersOptions{std::chrono::milliseconds(500)}));
  quillon_testing::Event release;
  ApiServer stalled([&](const ApiRequest&) {
    release.wait_for(std::chrono::seconds(20));
    return ApiReply{200, "late", {}};
  });
  Window w;
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(relay(w, stalled.url() + "/slow", "get", std::nullopt, json::object()).is_null());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
  release.set();
}

TEST(Relay, OneKeyAnswersOnlyItsLatestRequestAndBadRequestsAreRefused) {
  LoopbackCore lc("{}");
  quillon_testing::Event release;
  std::atomic<int> served{0};
  ApiServer api([&](const ApiRequest& r) {
    if (served++ == 0) release.wait_for(std::chrono::seconds(20));
    return ApiReply{200, r.body, {}};
  });
  Window w, other;
  const QString url = QString::fromStdString(api.url() + "/api/k");
  w.await(w.impl.mainHttpRequest(url, "post", QString("first"), "{}"));
  w.await(w.impl.mainHttpRequest(url, "post", QString("second"), "{}"));
  EXPECT_EQ(w.await(w.impl.mainGetHttpStatus(url)), QString(" "));
  // Another window's key is its own: it knows no request.
  EXPECT_FALSE(other.await(other.impl.mainGetHttpStatus(url)));
  release.set();
  std::optional<QString> state;
  for (int i = 0; i < 600; ++i) {
    state = w.await(w.impl.mainGetHttpStatus(url));
    if (!state || *state != " ") break;
    QThread::msleep(100);
  }
  ASSERT_TRUE(state);
  EXPECT_EQ(json::parse(state->toStdString())["body"], "second");
  EXPECT_EQ(served.load(), 2);
  EXPECT_FALSE(w.await(w.impl.mainGetHttpStatus(url)));  // read once

  EXPECT_EQ(w.error_of(w.impl.mainHttpRequest(url, "patch", std::nullopt, "{}")),
            "unsupported method \"patch\"");
  EXPECT_FALSE(w.error_of(w.impl.mainHttpRequest(url, "get", std::nullopt, "[1]")).empty());
  EXPECT_FALSE(w.error_of(w.impl.mainHttpRequest(url, "get", std::nullopt, "{\"a\":1}")).empty());
}

TEST(Relay, AnswersOverSixteenMebibytesFail) {
  LoopbackCore lc("{}");
  ApiServer api([](const ApiRequest& r) {
    return ApiReply{200, std::string(r.target == "/big" ? (16u << 20) + 1 : 1000, 'x'), {}};
  });
  Window w;
  EXPECT_TRUE(relay(w, api.url() + "/big", "get", std::nullopt, json::object()).is_null());
  EXPECT_EQ(relay(w, api.url() + "/small", "get", std::nullopt, json::object())["body"].get<std::string>().size(),
            1000u);
}

}  // namespace
}  // namespace app_core::peers
