// The API HTTP client against local servers: our HTTP(S) double with a test CA,
// connections that are dropped before any TLS, openssl s_server limited to what only
// one TLS implementation speaks, and tinyproxy and microsocks as proxies.
#include "rendezvous_api/http_client.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "api_server/api_server.hpp"
#include "config/config_test_fixture.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "testing/asio_run.hpp"
#include "testing/certs.hpp"
#include "testing/proxies.hpp"
#include "throttled_log.hpp"

namespace rendezvous_api {
namespace {

namespace config = jvq_common::config;
using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using quillon_testing::DroppingServer;
using quillon_testing::run_async;

class HttpClient : public config::testing::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    jvq_common::reset_tls_cache();
  }
  void TearDown() override {
    jvq_common::reset_tls_cache();
    ConfigTest::TearDown();
  }

  // The POST as the API path makes it: TLS settings from the cache of the URL's host.
  [[nodiscard]] Result<HttpResponse> post(const std::string& url, const std::string& header = "",
                                          const std::string& body = "{}") {
    TlsAttempt a = cached_tls_attempt(url);
    return run_async(io, http_request_with_tls_retry(url, body, header, url, a),
                     std::chrono::seconds(30));
  }
  // What the cache answers under the settings in force, as the API path asks it.
  static AcceptInvalidCerts cached_accept(const std::string& url) {
    return jvq_common::cached_accept_invalid_cert(
        url, config::get(config::keys::kAllowInsecureTlsFallback));
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& e : logs->entries())
      if (e.level == jvq_common::log::Level::Warn && e.target == "libcorvella::common")
        out.push_back(e.message);
    return out;
  }
  const quillon_testing::TestCerts& certs() {
    if (!certs_) certs_ = quillon_testing::make_test_certs(tmp.path());
    return *certs_;
  }

  asio::io_context io;
  std::optional<quillon_testing::TestCerts> certs_;
};

ApiServer::Handler reply_with(int status, std::string body) {
  return [=](const ApiRequest&) { return ApiReply{status, body, {}}; };
}

TEST_F(HttpClient, HeaderLineAndContentType) {
  ApiServer api(reply_with(200, "{\"ok\":true}"));
  struct Case {
    const char* line;
    std::optional<std::string> token;
  } cases[] = {
      {"X-Token: abc", "abc"},
      {"X-Token: a: b", std::nullopt},  // three pieces: no header from the line
      {"X-Token", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = post(api.url() + "/api/x", c.line, "{\"id\":1}");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"ok\":true}");
    auto got = api.requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/api/x");
    EXPECT_EQ(got.body, "{\"id\":1}");
    EXPECT_EQ(got.header("X-Token"), c.token) << c.line;
    EXPECT_EQ(got.header("Content-Type"), "application/json");
    EXPECT_EQ(got.header_count("Content-Type"), 1u);
    EXPECT_FALSE(got.header("Expect"));
  }
}

TEST_F(HttpClient, AnyStatusIsAResponseAndPlainHttpIsTriedOnce) {
  ApiServer api(reply_with(500, "broken"));
  auto r = post(api.url() + "/api/x");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "broken");
  EXPECT_EQ(api.requests().size(), 1u);
  EXPECT_TRUE(warnings().empty());

  DroppingServer dead;
  auto e = post("http://127.0.0.1:" + std::to_string(dead.port()) + "/api/x");
  ASSERT_FALSE(e);
  // Reached, and not retried: a retry would warn. (Other tests in parallel may knock
  // on a port they were told is free, so the count is only a lower bound.)
  EXPECT_GE(dead.accepted(), 1u);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(HttpClient, CompressedBodiesAreDecoded) {
  const std::string plain(4000, 'q');
  std::string packed(ZSTD_compressBound(plain.size()), '\0');
  packed.resize(ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 3));
  ApiServer api([&](const ApiRequest&) {
    return ApiReply{200, packed, {{"Content-Encoding", "zstd"}}};
  });
  auto r = post(api.url() + "/api/x");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, plain);
}

TEST_F(HttpClient, EnvironmentProxiesAreNeverUsed) {
  DroppingServer trap;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(trap.port());
  quillon_testing::ScopedEnv e1("http_proxy", proxy), e2("HTTPS_PROXY", proxy),
      e3("ALL_PROXY", proxy), e4("all_proxy", proxy), e5("NO_PROXY", "nothing.example");
  ApiServer api(reply_with(200, "direct"));
  auto r = post(api.url() + "/api/x");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "direct");
  EXPECT_EQ(trap.accepted(), 0u);
}

TEST_F(HttpClient, TrustedCertificateWorksFirstTimeAndIsRemembered) {
  quillon_testing::ScopedEnv ca("SSL_CERT_FILE", certs().ca.string());
  ApiServer api(reply_with(201, "made"), ApiServer::Tls{certs().cert, certs().key});
  const std::string url = api.url("localhost") + "/api/x";
  auto r = post(url);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(api.connections(), 1u);
  EXPECT_EQ(jvq_common::cached_tls_type(url), TlsType::PortableTls);
  EXPECT_TRUE(warnings().empty());
}

// A kept transfer reuses its connection to the same server, and checks another server's
// certificate as a new one does.
TEST_F(HttpClient, RequestsToOneServerReuseItsConnectionAndOthersAreStillChecked) {
  quillon_testing::ScopedEnv ca("SSL_CERT_FILE", certs().ca.string());
  ApiServer api(reply_with(200, "same"), ApiServer::Tls{certs().cert, certs().key});
  const std::string url = api.url("localhost") + "/api/x";
  for (int i = 0; i < 3; ++i) {
    auto r = post(url);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "same");
  }
  EXPECT_EQ(api.requests().size(), 3u);
  EXPECT_EQ(api.connections(), 1u);

  ApiServer untrusted(reply_with(200, "self"), ApiServer::Tls{certs().self_cert, certs().self_key});
  auto refused = post(untrusted.url() + "/api/x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(untrusted.requests().size(), 0u);
  auto again = post(url);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(api.connections(), 1u);
}

// Both attempts fail before any TLS: the chain, its warnings and nothing remembered.
TEST_F(HttpClient, RetryChainWhenEveryHandshakeFails) {
  struct Case {
    const char* insecure;
    std::size_t attempts;
    std::vector<std::string> warning_tails;
  } cases[] = {
      {"", 2, {", try again with native-tls"}},
      {"Y",
       4,
       {", try again, danger accept invalid cert", ", try again with native-tls",
        ", try again, danger accept invalid cert"}},
  };
  for (const auto& c : cases) {
    logs->clear();
    jvq_common::reset_tls_cache();
    ASSERT_TRUE(config::set_text(config::keys::kAllowInsecureTlsFallback, c.insecure));
    DroppingServer dead;
    const std::string url = "https://127.0.0.1:" + std::to_string(dead.port()) + "/api/x";
    auto r = post(url);
    ASSERT_FALSE(r);
    EXPECT_EQ(dead.accepted(), c.attempts) << c.insecure;
    std::vector<std::string> retries;
    for (const auto& w : warnings())
      if (w.starts_with("HTTP request failed: ")) retries.push_back(w);
    ASSERT_EQ(retries.size(), c.warning_tails.size()) << c.insecure;
    for (std::size_t i = 0; i < retries.size(); ++i)
      EXPECT_TRUE(retries[i].ends_with(c.warning_tails[i])) << retries[i];
    EXPECT_FALSE(jvq_common::cached_tls_type(url));
  }
}

TEST_F(HttpClient, InvalidCertificateIsAcceptedOnlyWhenAllowedAndWarnedAtEveryUse) {
  ApiServer api(reply_with(200, "self"), ApiServer::Tls{certs().self_cert, certs().self_key});
  const std::string url = api.url() + "/api/x";

  auto refused = post(url);
  ASSERT_FALSE(refused);
  EXPECT_EQ(api.requests().size(), 0u);
  EXPECT_FALSE(jvq_common::cached_tls_type(url));

  ASSERT_TRUE(config::set_text(config::keys::kAllowInsecureTlsFallback, "Y"));
  logs->clear();
  auto accepted = post(url);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(accepted->body, "self");
  EXPECT_EQ(jvq_common::cached_tls_type(url), TlsType::PortableTls);
  EXPECT_EQ(cached_accept(url), AcceptInvalidCerts::Yes);
  auto count_insecure = [&] {
    std::size_t n = 0;
    for (const auto& w : warnings()) n += w.starts_with("Certificate checks are off for 127.0.0.1");
    return n;
  };
  EXPECT_EQ(count_insecure(), 1u);
  // The remembered choice is used at once (over the connection the accepted request left
  // open, no attempt of the chain before it), and warned about again.
  const auto before = api.connections();
  ASSERT_TRUE(post(url));
  EXPECT_EQ(api.connections(), before);
  EXPECT_EQ(count_insecure(), 2u);

  // Switching the option off ends it, whatever is remembered.
  ASSERT_TRUE(config::set_text(config::keys::kAllowInsecureTlsFallback, "N"));
  EXPECT_FALSE(post(url));
}

// openssl s_server speaking only TLS 1.2 with a CBC suite: the portable TLS (AEAD only)
// cannot talk to it, the system TLS can.
class SServer {
 public:
  SServer(const std::filesystem::path& dir, const quillon_testing::TestCerts& c) {
    fifo_ = dir / "s_server.in";
    out_ = dir / "s_server.out";
    ::mkfifo(fifo_.c_str(), 0600);
    // Opened for writing before the server opens it for reading, so neither blocks.
    fd_ = ::open(fifo_.c_str(), O_RDWR);
    quillon_testing::Child::Options o;
    o.stdin_file = fifo_;
    o.stdout_file = out_;
    o.stderr_file = dir / "s_server.err";
    child_ = quillon_testing::start_listening(
        {"openssl", "s_server", "-accept", port_.address(), "-cert", c.cert.string(), "-key",
         c.key.string(), "-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256", "-quiet"},
        o, port_);
  }
  ~SServer() { ::close(fd_); }
  bool up() const { return child_ != nullptr; }
  unsigned short port() const { return port_.port(); }
  // Answers once the request has arrived.
  void answer_when_asked(std::string response) {
    waiter_ = std::thread([this, response] {
      quillon_testing::wait_until(
          [&] {
            std::ifstream f(out_);
            std::string s((std::istreambuf_iterator<char>(f)), {});
            return s.find("POST /api/x") != std::string::npos;
          },
          std::chrono::seconds(20));
      (void)!::write(fd_, response.data(), response.size());
    });
  }
  void join() {
    if (waiter_.joinable()) waiter_.join();
  }

 private:
  quillon_testing::HeldPort port_;
  std::filesystem::path fifo_, out_;
  int fd_ = -1;
  std::unique_ptr<quillon_testing::Child> child_;
  std::thread waiter_;
};

TEST_F(HttpClient, SystemTlsIsTriedAfterThePortableOneAndRemembered) {
  if (!quillon_testing::have_program("openssl")) GTEST_SKIP() << "openssl missing";
  quillon_testing::ScopedEnv ca("SSL_CERT_FILE", certs().ca.string());
  SServer server(tmp.path(), certs());
  ASSERT_TRUE(server.up());
  server.answer_when_asked("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/api/x";
  auto r = post(url);
  server.join();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "ok");
  auto w = warnings();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_TRUE(w[0].starts_with("HTTP request failed: ")) << w[0];
  EXPECT_TRUE(w[0].ends_with(", try again with native-tls")) << w[0];
  EXPECT_EQ(jvq_common::cached_tls_type(url), TlsType::SystemTls);
  EXPECT_EQ(cached_accept(url), AcceptInvalidCerts::No);
}

TEST_F(HttpClient, HeartbeatWarningsAreThrottledPerText) {
  DroppingServer dead;
  const std::string url = "https://127.0.0.1:" + std::to_string(dead.port()) + "/api/heartbeat";
  auto native_lines = [&] {
    std::vector<std::string> out;
    for (const auto& w : warnings())
      if (w.ends_with("native-tls") || w.find("native-tls (x") != std::string::npos)
        out.push_back(w);
    return out;
  };
  // The throttles are the process's: a window an earlier run opened has to pass first.
  detail::advance_throttle_clock_for_tests(detail::kHeartbeatLogInterval);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(post(url));
    detail::advance_throttle_clock_for_tests(std::chrono::seconds(10));
  }
  EXPECT_EQ(dead.accepted(), 6u);  // throttling never changes the retries
  ASSERT_EQ(native_lines().size(), 1u);
  detail::advance_throttle_clock_for_tests(std::chrono::seconds(680));
  EXPECT_FALSE(post(url));
  auto lines = native_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].ends_with(", try again with native-tls (x3)")) << lines[1];
}

TEST_F(HttpClient, AbandonedRequestEndsAtOnce) {
  // Accepts and never answers.
  asio::io_context server_io;
  jvq_common::tcp::acceptor acc(server_io,
                                jvq_common::tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string url =
      "http://127.0.0.1:" + std::to_string(acc.local_endpoint().port()) + "/api/x";
  auto started = std::chrono::steady_clock::now();
  auto r = run_async(
      io, jvq_common::timeout_after_ms(
              300, http_request_with_tls_retry(url, "{}", "", url,
                                               TlsAttempt{TlsType::Plain, AcceptInvalidCerts::No,
                                                          AcceptInvalidCerts::No})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deadline has elapsed");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The abandoned transfer notices and its thread ends soon after.
  auto& rt = jvq_common::Runtime::current_or_process();
  EXPECT_TRUE(quillon_testing::wait_until([&rt] { return rt.blocking_jobs_in_flight() == 0; },
                                          std::chrono::seconds(10)));
}

TEST_F(HttpClient, ThroughTinyproxyAndMicrosocks) {
  if (!quillon_testing::have_program("tinyproxy") || !quillon_testing::have_program("microsocks"))
    GTEST_SKIP() << "proxies missing";
  quillon_testing::ScopedEnv ca("SSL_CERT_FILE", certs().ca.string());
  ApiServer plain(reply_with(200, "plain"));
  ApiServer secure(reply_with(200, "secure"), ApiServer::Tls{certs().cert, certs().key});

  const quillon_testing::HeldPort tp_port;
  auto tp = quillon_testing::start_tinyproxy(tmp.path(), tp_port, std::nullopt, true);
  ASSERT_TRUE(tp);
  ASSERT_TRUE(config::set_socks(config::Socks5Server{"http://" + tp_port.address(), "", ""}));
  auto a = post(plain.url() + "/api/x");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->body, "plain");
  EXPECT_TRUE(plain.requests().back().header("Via"));  // forwarded by tinyproxy
  auto b = post(secure.url("localhost") + "/api/x");   // CONNECT tunnel
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->body, "secure");

  const quillon_testing::HeldPort ms_port;
  auto ms = quillon_testing::start_microsocks(tmp.path(), ms_port,
                                              quillon_testing::ProxyCredentials{"u", "pw"});
  ASSERT_TRUE(ms);
  ASSERT_TRUE(config::set_socks(config::Socks5Server{"socks5://" + ms_port.address(), "u", "pw"}));
  auto c = post(plain.url() + "/api/x");
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->body, "plain");
  ASSERT_TRUE(config::set_socks(config::Socks5Server{"socks5://" + ms_port.address(), "u", "no"}));
  const auto served = plain.requests().size();
  EXPECT_FALSE(post(plain.url() + "/api/x"));  // the proxy really is in the path
  EXPECT_EQ(plain.requests().size(), served);
}

// Each method as sent: the verb, the body only where one was given, the caller's headers.
TEST_F(HttpClient, GetPutAndDeleteBesidePost) {
  ApiServer api([](const ApiRequest& r) { return ApiReply{201, r.method + ":" + r.body, {}}; });
  struct Case {
    HttpMethod method;
    std::optional<std::string> body;
    const char* want;
    bool has_length;
  } cases[] = {{HttpMethod::Get, std::nullopt, "GET:", false},
               {HttpMethod::Get, "ignored", "GET:", false},
               {HttpMethod::Post, std::nullopt, "POST:", true},
               {HttpMethod::Put, "{\"a\":1}", "PUT:{\"a\":1}", true},
               {HttpMethod::Delete, std::nullopt, "DELETE:", false},
               {HttpMethod::Delete, "{}", "DELETE:{}", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const std::string url = api.url() + "/api/x";
    auto r = run_async(io, http_send_with_tls_retry(
                               HttpRequest{c.method, url, {{"X-Token", "t1"}}, c.body}, url,
                               cached_tls_attempt(url)),
                       std::chrono::seconds(30));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, c.want);
    const auto got = api.requests().back();
    EXPECT_EQ(got.header("X-Token"), "t1");
    EXPECT_EQ(got.header("Content-Length").has_value(), c.has_length);
  }
}

// A redirect to another host keeps the request but not the caller's credentials; one to a
// scheme other than http or https is not followed.
TEST_F(HttpClient, RedirectsDropCredentialsForAnotherHostAndStayOnHttp) {
  ApiServer target(reply_with(200, "moved here"));
  const std::string elsewhere = target.url("localhost") + "/there";
  ApiServer origin([&](const ApiRequest& r) {
    if (r.target == "/same") return ApiReply{302, "", {{"Location", "/there"}}};
    if (r.target == "/file") return ApiReply{302, "", {{"Location", "file:///etc/passwd"}}};
    if (r.target == "/there") return ApiReply{200, "same host", {}};
    return ApiReply{302, "", {{"Location", elsewhere}}};
  });
  auto get = [&](const std::string& url) {
    return run_async(io,
                     http_send_with_tls_retry(
                         HttpRequest{HttpMethod::Get, url, {{"Authorization", "Bearer tok"}}, {}},
                         url, cached_tls_attempt(url)),
                     std::chrono::seconds(30));
  };
  auto moved = get(origin.url() + "/away");
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->body, "moved here");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_FALSE(target.requests()[0].header("Authorization"));
  EXPECT_EQ(origin.requests().back().header("Authorization"), "Bearer tok");

  auto same = get(origin.url() + "/same");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->body, "same host");
  EXPECT_EQ(origin.requests().back().header("Authorization"), "Bearer tok");
  EXPECT_FALSE(get(origin.url() + "/file"));
  EXPECT_FALSE(get("file:///etc/passwd"));
}

TEST_F(HttpClient, AnswersBeyondTheBodyBoundFail) {
  ApiServer api([](const ApiRequest& r) {
    return ApiReply{200, std::string(r.target == "/big" ? 5000 : 4000, 'x'), {}};
  });
  for (const char* path : {"/big", "/fits"}) {
    const std::string url = api.url() + path;
    auto r = run_async(io,
                       http_send_with_tls_retry(HttpRequest{HttpMethod::Get, url, {}, {}}, url,
                                                cached_tls_attempt(url), HttpLimits{0, 4000}),
                       std::chrono::seconds(30));
    if (std::string(path) == "/big") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, "the answer is larger than 4000 bytes");
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->body.size(), 4000u);
    }
  }
}

TEST_F(HttpClient, UnusableProxySettingsGiveTheFallbackClient) {
  ASSERT_TRUE(config::set_socks(config::Socks5Server{"ftp://proxy.invalid", "", ""}));
  ApiServer api(reply_with(200, "direct"));
  auto r = post(api.url() + "/api/x");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "direct");
  EXPECT_TRUE(logged("Failed to configure proxy: "));
}

TEST(PublicServer, DomainAndSubdomains) {
  const std::string d(public_server_domain());
  struct Case {
    std::string url;
    bool public_service;
  } cases[] = {
      {d, true},
      {"api." + d, true},
      {"https://api." + d + "./x", true},
      {"https://API." + d + ":21114/", true},
      {"evil" + d, false},
      {"https://" + d + ".evil.example/", false},
      {"https://self-hosted.example", false},
      {"", false},
      {"http://[::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_public_server_url(c.url), c.public_service) << c.url;
  EXPECT_TRUE(is_public_server_url(builtin_api_server()));
}

TEST(PublicServer, HeartbeatUrls) {
  EXPECT_TRUE(is_heartbeat_url("https://h.example/api/heartbeat?x=1"));
  EXPECT_FALSE(is_heartbeat_url("https://h.example/api/heartbeat/"));
  EXPECT_FALSE(is_heartbeat_url("not a url"));
}

}  // namespace
}  // namespace rendezvous_api
