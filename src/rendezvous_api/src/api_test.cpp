// The API request path: the server address rules, the tunnel through our rendezvous
// server double (secured with its throw-away key), and the HTTP POST with its
// fall-back to the tunnel against our local API server double.
#include "rendezvous_api/api.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api_server/api_server.hpp"
#include "rendezvous_api/tcp_proxy.hpp"
#include "config/config_test_fixture.hpp"
#include "jvq_common/config/options.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/settings_reset.hpp"
#include "throttled_log.hpp"

namespace rendezvous_api {
namespace {

namespace config = jvq_common::config;
namespace msg = jvq_common::msg;
using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using quillon_testing::RendezvousServer;
using quillon_testing::run_async;

class Api : public config::testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    testing_hooks::reset_cached_options();
    testing_hooks::set_preset_rendezvous_server("");
    jvq_common::reset_tls_cache();
  }
  void TearDown() override {
    testing_hooks::reset_cached_options();
    testing_hooks::set_preset_rendezvous_server("");
    jvq_common::reset_tls_cache();
    ConfigTest::TearDown();
  }
  // Points the configuration at the rendezvous double (and, optionally, an API server).
  void use(const RendezvousServer& rs, const std::string& api = "") {
    ASSERT_TRUE(config::set_text(config::keys::kCustomRendezvousServer, rs.address()));
    ASSERT_TRUE(config::set_text(config::keys::kKey, rs.public_key()));
    if (!api.empty()) {
      ASSERT_TRUE(config::set_text(config::keys::kApiServer, api));
    }
    testing_hooks::reset_cached_options();
  }
  void builtin(const std::string& key, const std::string& value) {
    config::apply_custom_client_settings(nlohmann::json{{key, value}}, true);
  }
  std::vector<std::string> lines(jvq_common::log::Level level) const {
    std::vector<std::string> out;
    for (const auto& e : logs->entries())
      if (e.level == level && e.target == "libcorvella::common") out.push_back(e.message);
    return out;
  }
  boost::asio::io_context io;
};

// The body when one is expected, else the error text.
void expect_outcome(const Result<std::string>& r, const std::optional<std::string>& body,
                    const std::string& error) {
  if (body) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, *body);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, error);
  }
}

msg::HttpProxyResponse answer(std::int32_t status, std::string body, std::string error = "") {
  msg::HttpProxyResponse r;
  r.status = status;
  r.body = jvq_common::pb::SharedBytes::copy_of(std::string_view(body));
  r.error = std::move(error);
  return r;
}

TEST_F(Api, TunnelCarriesTheRequestOverASecuredStream) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.http = [](const msg::HttpProxyRequest&) { return answer(200, "tunnelled"); };
  }));
  use(rs);
  auto r = run_async(io, post_via_tcp_proxy("http://api.example:21114/api/heartbeat?x=1#frag",
                                            "{\"a\":1}", "X-Token: a: b"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "tunnelled");
  auto conns = rs.connections();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_TRUE(conns[0].secured);
  ASSERT_EQ(conns[0].requests.size(), 1u);
  const auto* req = conns[0].requests[0].http_proxy_request();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->path, "/api/heartbeat?x=1");
  ASSERT_EQ(req->headers.size(), 2u);
  EXPECT_EQ(req->headers[0].name, "Content-Type");
  EXPECT_EQ(req->headers[0].value, "application/json");
  EXPECT_EQ(req->headers[1].name, "X-Token");
  EXPECT_EQ(req->headers[1].value, "a: b");
  EXPECT_EQ(req->body.view(), "{\"a\":1}");
}

TEST(TunnelHeaders, FromOneHeaderLine) {
  using L = HeaderList;
  EXPECT_EQ(tcp_proxy_headers("X-Token: a: b"),
            (L{{"Content-Type", "application/json"}, {"X-Token", "a: b"}}));
  EXPECT_EQ(tcp_proxy_headers("CONTENT-TYPE: text/plain"), (L{{"CONTENT-TYPE", "text/plain"}}));
  EXPECT_EQ(tcp_proxy_headers("X-Token"), (L{{"Content-Type", "application/json"}}));
  EXPECT_EQ(tcp_proxy_headers(""), (L{{"Content-Type", "application/json"}}));
}

TEST_F(Api, TunnelAnswers) {
  struct Case {
    msg::HttpProxyResponse response;
    std::optional<std::string> body;  // none: the error below
    std::string error;
  } cases[] = {
      {answer(200, "f\xFFo"), "f\xEF\xBF\xBDo", ""},
      {answer(204, ""), "", ""},
      {answer(200, "x", "upstream down"), std::nullopt, "TCP proxy error: upstream down"},
      {answer(500, "broken"), std::nullopt, "HTTP status 500"},
      {answer(404, "missing"), std::nullopt, "HTTP status 404"},
  };
  for (const auto& c : cases) {
    RendezvousServer rs(RendezvousServer::with(
        [&](auto& o) { o.http = [&](const msg::HttpProxyRequest&) { return c.response; }; }));
    use(rs);
    auto r = run_async(io, post_via_tcp_proxy("http://api.example/api/x", "{}", ""));
    expect_outcome(r, c.body, c.error);
  }
}

TEST_F(Api, RequestNeverLeavesOverAnUnsecuredStream) {
  struct Case {
    RendezvousServer::Options options;
    std::string error;
  } cases[] = {
      {RendezvousServer::with([](auto& o) { o.hello = RendezvousServer::Hello::HealthCheckFirst; }),
       "Rendezvous server did not secure the TCP proxy connection"},
      {RendezvousServer::with([](auto& o) { o.hello = RendezvousServer::Hello::NoHello; }),
       "deadline has elapsed"},
      {RendezvousServer::with([](auto& o) { o.wrong_signing_key = true; }),
       "Signature mismatch in key exchange"},
  };
  for (const auto& c : cases) {
    RendezvousServer rs(c.options);
    use(rs);
    auto r = run_async(
        io, post_via_tcp_proxy(
                "http://api.example/api/x", "{\"secret\":1}", "",
                TcpProxyLimits{.total_ms = 36000, .connect_ms = 18000, .key_exchange_ms = 300}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    auto conns = rs.connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_TRUE(conns[0].requests.empty());
  }
}

TEST_F(Api, TunnelWithoutAnswerTimesOut) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) { o.mute = true; }));
  use(rs);
  auto r = run_async(
      io, post_via_tcp_proxy(
              "http://api.example/api/x", "{}", "",
              TcpProxyLimits{.total_ms = 400, .connect_ms = 18000, .key_exchange_ms = 18000}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deadline has elapsed");
}

TEST_F(Api, HeartbeatSendingLinesAreLimited) {
  RendezvousServer rs;
  use(rs);
  auto sending = [&] {
    std::vector<std::string> out;
    for (const auto& l : lines(jvq_common::log::Level::Debug))
      if (l.starts_with("Sending ")) out.push_back(l);
    return out;
  };
  // A quiet window first, so earlier tests' heartbeats do not count.
  detail::advance_throttle_clock_for_tests(std::chrono::seconds(700));
  for (int step : {0, 10, 10, 680}) {
    detail::advance_throttle_clock_for_tests(std::chrono::seconds(step));
    ASSERT_TRUE(run_async(io, post_via_tcp_proxy("http://api.example/api/heartbeat", "{}", "")));
  }
  auto got = sending();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "Sending POST /api/heartbeat via TCP proxy to " + rs.address());
  EXPECT_EQ(got[1], "Sending POST /api/heartbeat via TCP proxy to " + rs.address() + " (x3)");
  // Other requests are not limited; the method is logged as given.
  ASSERT_TRUE(run_async(io, tcp_proxy_request({}, "post", "http://api.example/api/x", {})));
  ASSERT_TRUE(run_async(io, tcp_proxy_request({}, "post", "http://api.example/api/x", {})));
  got = sending();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3], "Sending post /api/x via TCP proxy to " + rs.address());
  EXPECT_EQ(rs.connections().back().requests[0].http_proxy_request()->method, "POST");
}

TEST_F(Api, ServerAddress) {
  struct Case {
    const char* api;
    const char* custom;
    const char* preset;
    const char* builtin_key;
    std::string out;
  } cases[] = {
      {"", "rs.example", "", "", ""},
      {"  ", "rs.example", "", "", ""},
      {"https://api.example:21114/", "", "", "", "https://api.example"},
      {"https://api.example:21114/", "", "", "allow-https-21114", "https://api.example:21114"},
      {"http://api.example:21114/", "", "", "", "http://api.example:21114"},
      {"", "", "", "", std::string(builtin_api_server())},
      {"", "", "rs.example:21116", "", "http://rs.example:21114"},
      {"", "", "rs.example", "", "http://rs.example:21114"},
      {"", "", "[fe80::1]:21116", "", "http://[fe80::1]:21114"},
      {"https://api.example", "", "", "register-device", ""},
  };
  for (const auto& c : cases) {
    quillon_testing::reset_process_state_for_tests();
    testing_hooks::set_preset_rendezvous_server(c.preset);
    if (std::string_view(c.builtin_key) == "allow-https-21114") builtin(c.builtin_key, "Y");
    if (std::string_view(c.builtin_key) == "register-device") builtin(c.builtin_key, "N");
    EXPECT_EQ(get_api_server_from(c.api, c.custom), c.out)
        << c.api << " / " << c.custom << " / " << c.preset;
  }
}

TEST_F(Api, ApiHostComparesHostsOnly) {
  ASSERT_TRUE(config::set_text(config::keys::kApiServer, "http://API.example:21114"));
  testing_hooks::reset_cached_options();
  EXPECT_TRUE(is_api_host("https://api.example:9/x"));
  EXPECT_FALSE(is_api_host("http://other.example:21114/x"));
  EXPECT_FALSE(is_api_host("not a url"));
  // The value at first use counts.
  ASSERT_TRUE(config::set_text(config::keys::kApiServer, "http://other.example"));
  EXPECT_TRUE(is_api_host("http://api.example/x"));
  testing_hooks::reset_cached_options();
  ASSERT_TRUE(
      config::set_text(config::keys::kApiServer, "https://admin." + std::string(public_server_domain())));
  testing_hooks::reset_cached_options();
  EXPECT_FALSE(is_api_host("https://admin." + std::string(public_server_domain()) + "/x"));
}

TEST_F(Api, PostFallsBackToTheTunnelForTheApiHostOnly) {
  struct Case {
    const char* name;
    int status;
    bool api_host;
    bool websocket;
    bool tunnel_fails;
    std::optional<std::string> body;  // none: the error
    std::string error;
    bool tunnelled;
  } cases[] = {
      {"2xx", 200, true, false, false, "direct", "", false},
      {"4xx is an error", 404, true, false, false, std::nullopt, "HTTP status 404", false},
      {"5xx to the API host", 502, true, false, false, "tunnelled", "", true},
      {"5xx and the tunnel fails", 502, true, false, true, std::nullopt, "HTTP status 502", true},
      {"5xx elsewhere", 502, false, false, false, std::nullopt, "HTTP status 502", false},
      {"5xx with websocket", 502, true, true, false, std::nullopt, "HTTP status 502", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillon_testing::reset_process_state_for_tests();
    logs->clear();
    ApiServer api([&](const ApiRequest&) {
      return ApiReply{c.status, c.status == 200 ? "direct" : "err", {}};
    });
    RendezvousServer rs(RendezvousServer::with([&](auto& o) {
      o.http = [&](const msg::HttpProxyRequest&) {
        return c.tunnel_fails ? answer(0, "", "no route") : answer(200, "tunnelled");
      };
    }));
    use(rs, c.api_host ? api.url() : api.url("localhost"));
    if (c.websocket) {
      ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
    }
    const std::string url = api.url() + "/api/x";
    auto r = run_async(io, post_with_tcp_proxy_fallback(url, "{}", ""));
    expect_outcome(r, c.body, c.error);
    EXPECT_EQ(api.requests().size(), 1u);
    EXPECT_EQ(rs.accepted(), c.tunnelled ? 1u : 0u);
    auto warns = lines(jvq_common::log::Level::Warn);
    if (c.tunnelled) {
      ASSERT_GE(warns.size(), 1u);
      EXPECT_EQ(warns[0], "HTTP POST to " + url +
                              " failed or 5xx (result: Ok(502)), trying TCP proxy fallback");
      if (c.tunnel_fails) {
        ASSERT_EQ(warns.size(), 2u);
        EXPECT_EQ(warns[1], "TCP proxy fallback also failed: TCP proxy error: no route");
      }
    } else {
      EXPECT_TRUE(warns.empty());
    }
  }
}

TEST_F(Api, FailedConnectionIsShownAsAnError) {
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.http = [](const msg::HttpProxyRequest&) { return answer(200, "tunnelled"); };
  }));
  quillon_testing::DroppingServer dead;
  const std::string base = "http://127.0.0.1:" + std::to_string(dead.port());
  use(rs, base);
  auto r = run_async(io, post_with_tcp_proxy_fallback(base + "/api/x?q=1", "{}", ""));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "tunnelled");
  auto warns = lines(jvq_common::log::Level::Warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_TRUE(warns[0].starts_with("HTTP POST to " + base + "/api/x failed or 5xx (result: Err(\""))
      << warns[0];
  EXPECT_TRUE(warns[0].ends_with("\")), trying TCP proxy fallback")) << warns[0];
}

TEST_F(Api, RawTcpModeUsesOnlyTheTunnel) {
  ApiServer api([](const ApiRequest&) { return ApiReply{200, "direct", {}}; });
  RendezvousServer rs(RendezvousServer::with([&](auto& o) {
    o.http = [](const msg::HttpProxyRequest&) { return answer(200, "tunnelled"); };
  }));
  use(rs, api.url());
  builtin("use-raw-tcp-for-api", "Y");
  auto r = run_async(io, post_with_tcp_proxy_fallback(api.url() + "/api/x", "{}", ""));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "tunnelled");
  EXPECT_TRUE(api.requests().empty());
}

TEST(ApiLog, OutcomeForms) {
  EXPECT_EQ(outcome_for_log(HttpResponse{503, {}, ""}), "Ok(503)");
  EXPECT_EQ(outcome_for_log(jvq_common::fail("say \"no\" \\ now")),
            "Err(\"say \\\"no\\\" \\\\ now\")");
}

}  // namespace
}  // namespace rendezvous_api
