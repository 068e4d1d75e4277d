// Tunnelling through real proxies started on loopback: tinyproxy (HTTP CONNECT,
// BasicAuth), microsocks and dante (SOCKS5), stunnel in front of tinyproxy (HTTPS
// proxy), and scripted servers for malformed replies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <fstream>

#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/tls.hpp"
#include "testing/asio_run.hpp"
#include "testing/certs.hpp"
#include "testing/fail_stream.hpp"
#include "testing/proxies.hpp"
#include "testing/testing.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using quillon_testing::Child;
using quillon_testing::HeldPort;
using quillon_testing::run_async;
using quillon_testing::TempDir;

using testing::as_bytes;

// Echoes every byte back, so a framed message returns as it went.
class EchoServer {
 public:
  explicit EchoServer(asio::io_context& io)
      : acc_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    asio::co_spawn(io, loop(), asio::detached);
  }
  std::string target() const { return "127.0.0.1:" + std::to_string(acc_.local_endpoint().port()); }

 private:
  asio::awaitable<void> loop() {
    for (;;) {
      auto [ec, s] = co_await acc_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(acc_.get_executor(), echo(std::move(s)), asio::detached);
    }
  }
  static asio::awaitable<void> echo(tcp::socket s) {
    std::array<char, 4096> buf;
    for (;;) {
      auto [ec, n] =
          co_await s.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      auto [ec2, m] = co_await asio::async_write(s, asio::buffer(buf.data(), n),
                                                 asio::as_tuple(asio::use_awaitable));
      if (ec2) co_return;
    }
  }
  tcp::acceptor acc_;
};

// Answers the first connection with canned bytes after reading the request head.
class ScriptedServer {
 public:
  ScriptedServer(asio::io_context& io, std::string reply, bool read_head = true,
                 bool never_answer = false)
      : acc_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    asio::co_spawn(io, serve(std::move(reply), read_head, never_answer), asio::detached);
  }
  unsigned short port() const { return acc_.local_endpoint().port(); }
  std::string received;

 private:
  asio::awaitable<void> serve(std::string reply, bool read_head, bool never_answer) {
    auto [ec, s] = co_await acc_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    asio::streambuf in;
    if (read_head) {
      auto [e2, n] =
          co_await asio::async_read_until(s, in, "\r\n\r\n", asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (e2) co_return;
    } else {
      auto [e2, n] = co_await asio::async_read(s, in, asio::transfer_at_least(1),
                                               asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (e2) co_return;
    }
    received.assign(asio::buffers_begin(in.data()), asio::buffers_end(in.data()));
    if (never_answer) {
      held_ = std::move(s);
      co_return;
    }
    auto [e3, m] =
        co_await asio::async_write(s, asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
    (void)e3;
    (void)m;
    s.shutdown(tcp::socket::shutdown_send, e3);
    held_ = std::move(s);
  }
  tcp::acceptor acc_;
  std::optional<tcp::socket> held_;
};

class ProxyTest : public testing::TransportTest {
 protected:
  void SetUp() override {
    testing::TransportTest::SetUp();
    sink_ = logs;
  }
  void allow_insecure_fallback() { insecure_fallback_ = true; }

  [[nodiscard]] Result<ConnStream> connect(const std::string& target,
                                           std::optional<config::Socks5Server> proxy,
                                           std::uint64_t timeout_ms = 5000) {
    TransportPolicy policy;
    policy.proxy = std::move(proxy);
    policy.allow_insecure_tls_fallback = insecure_fallback_;
    return run_async(io_, proxy_connect(target, {}, timeout_ms, std::move(policy)));
  }
  bool insecure_fallback_ = false;
  // One framed message out and back through whatever carries the stream.
  bool round_trip(ConnStream& s, std::string_view msg = "ping through the tunnel") {
    return run_async(io_, [&]() -> asio::awaitable<bool> {
      if (!co_await stream_send_bytes(s, as_bytes(msg))) co_return false;
      auto f = co_await stream_poll_next(s);
      co_return f&&* f && (*f)->view() == msg;
    }());
  }

  std::unique_ptr<Child> tinyproxy(const HeldPort& port, bool auth) {
    return quillon_testing::start_tinyproxy(
        dir_.path(), port,
        auth ? std::optional<quillon_testing::ProxyCredentials>({"user", "pass"}) : std::nullopt);
  }
  std::unique_ptr<Child> microsocks(const HeldPort& port, bool auth) {
    return quillon_testing::start_microsocks(
        dir_.path(), port,
        auth ? std::optional<quillon_testing::ProxyCredentials>({"user", "secret"}) : std::nullopt);
  }
  std::unique_ptr<Child> stunnel(const HeldPort& port, unsigned short to, const std::string& cert,
                                 const std::string& key, const std::string& extra = "") {
    auto conf = dir_.path() / ("stunnel" + std::to_string(port.port()) + ".conf");
    std::ofstream f(conf);
    f << "foreground = yes\npid =\n"
      << "[proxy]\naccept = 127.0.0.1:" << port.port() << "\nconnect = 127.0.0.1:" << to
      << "\ncert = " << cert << "\nkey = " << key << "\n"
      << extra;
    f.close();
    return quillon_testing::start_on(dir_.path(), {"stunnel4", conf.string()}, port);
  }

  TempDir dir_;
  std::shared_ptr<log::MemorySink> sink_;
};

TEST_F(ProxyTest, NoProxyConnectsDirectlyAndLogsNothing) {
  EchoServer echo(io_);
  auto s = connect(echo.target(), std::nullopt);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(round_trip(*s));
  EXPECT_FALSE(sink_->contains("proxy"));
}

TEST_F(ProxyTest, EmptyProxyAddressIsAProxyNotADirectConnection) {
  EchoServer echo(io_);
  auto s = connect(echo.target(), config::Socks5Server{"", "", ""});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "The url parse error: empty host");
}

TEST_F(ProxyTest, HttpConnectThroughTinyproxy) {
  EchoServer echo(io_);
  HeldPort port;
  auto tp = tinyproxy(port, false);
  ASSERT_TRUE(tp);
  auto s = connect(echo.target(), config::Socks5Server{"http://" + port.address(), "", ""});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(round_trip(*s));
  EXPECT_TRUE(sink_->contains("Connect to remote http proxy server: " + port.address()));
  EXPECT_TRUE(sink_->contains("Resolving socket address"));
}

TEST_F(ProxyTest, TinyproxyBasicAuth) {
  EchoServer echo(io_);
  HeldPort port;
  auto tp = tinyproxy(port, true);
  ASSERT_TRUE(tp);
  std::string url = "http://" + port.address();
  auto no_auth = connect(echo.target(), config::Socks5Server{url, "", ""});
  ASSERT_FALSE(no_auth);
  EXPECT_EQ(no_auth.error().message, "The HTTP code is not equal 200: 407");
  ASSERT_NE(as_proxy_error(no_auth.error()), nullptr);
  EXPECT_EQ(as_proxy_error(no_auth.error())->kind, ProxyError::Kind::HttpCode200);

  auto wrong = connect(echo.target(), config::Socks5Server{url, "user", "nope"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "The HTTP code is not equal 200: 401");  // tinyproxy's answer

  auto good = connect(echo.target(), config::Socks5Server{url, "user", "pass"});
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_TRUE(round_trip(*good));

  // A user name without password in the settings leaves the URL's credentials alone.
  auto in_url = connect(echo.target(),
                        config::Socks5Server{"http://user:pass@" + port.address(), "other", ""});
  ASSERT_TRUE(in_url) << in_url.error().message;
  EXPECT_TRUE(round_trip(*in_url));
}

TEST_F(ProxyTest, ConnectRepliesFromAScriptedProxy) {
  struct Case {
    std::string reply;
    std::string error;  // empty: success
  } cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", ""},
      {"HTTP/1.0 200 OK\r\nX-A: 1\r\n\r\n", ""},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", "The HTTP code is not equal 200: 407"},
      {"HTTP/2.0 200 OK\r\n\r\n", "HTTP parse error: invalid HTTP version"},
      {"HTTP/1.1 20x OK\r\n\r\n", "HTTP parse error: invalid response status"},
      {"HTTP/1.1 200 OK\r\nBad Header: x\r\n\r\n", "HTTP parse error: invalid header name"},
      {"HTTP/1.1 200 OK\r\n", "The end of file is reached"},
      {"", "The end of file is reached"},
      {"\r\n\r\n", "No HTTP code was found in the response"},
      {"HTTP/1.1 200 OK\r\n\xff\xfe: x\r\n\r\n", "IO Error: stream did not contain valid UTF-8"},
  };
  std::string many = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 17; ++i) many += "H" + std::to_string(i) + ": v\r\n";
  many += "\r\n";
  std::string exact = "HTTP/1.1 200 OK\r\nX: ";
  exact += std::string(4096 - exact.size() - 4, 'a') + "\r\n\r\n";
  std::string over = "HTTP/1.1 200 OK\r\n";
  while (over.size() < 5000) over += "X-Long: " + std::string(90, 'b') + "\r\n";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({many, "HTTP parse error: too many headers"});
  all.push_back({exact, ""});
  for (const auto& c : all) {
    ScriptedServer proxy(io_, c.reply);
    auto s =
        connect("example.net:21116",
                config::Socks5Server{"http://127.0.0.1:" + std::to_string(proxy.port()), "", ""});
    if (c.error.empty()) {
      EXPECT_TRUE(s) << c.reply << ": " << s.error().message;
    } else {
      ASSERT_FALSE(s) << c.reply;
      EXPECT_EQ(s.error().message, c.error) << c.reply;
    }
    EXPECT_EQ(proxy.received,
              "CONNECT example.net:21116 HTTP/1.1\r\nHost: example.net:21116\r\n\r\n");
  }
  {
    ScriptedServer proxy(io_, over);
    auto s =
        connect("example.net:21116",
                config::Socks5Server{"http://127.0.0.1:" + std::to_string(proxy.port()), "", ""});
    ASSERT_FALSE(s);
    ASSERT_NE(as_proxy_error(s.error()), nullptr);
    EXPECT_EQ(as_proxy_error(s.error())->kind,
              ProxyError::Kind::MaximumResponseHeaderLengthExceeded);
    EXPECT_GT(as_proxy_error(s.error())->number, 4096u);
  }
}

TEST_F(ProxyTest, BytesBehindTheReplyHeadAreTheFirstTunnelBytes) {
  ScriptedServer proxy(io_, std::string("HTTP/1.1 200 OK\r\n\r\n\x0c"
                                        "abc",
                                        23));
  auto s =
      connect("[2001:db8::1]:21116",
              config::Socks5Server{"http://u:p@127.0.0.1:" + std::to_string(proxy.port()), "", ""});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(proxy.received,
            "CONNECT [2001:db8::1]:21116 HTTP/1.1\r\nHost: [2001:db8::1]:21116\r\n"
            "Proxy-Authorization: Basic dTpw\r\n\r\n");
  auto f = run_async(io_, stream_poll_next(*s));
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->view(), "abc");
}

TEST_F(ProxyTest, TargetTextIsCheckedBeforeItReachesTheProxy) {
  ScriptedServer proxy(io_, "HTTP/1.1 200 OK\r\n\r\n");
  std::string url = "http://127.0.0.1:" + std::to_string(proxy.port());
  auto no_port = connect("example.net", config::Socks5Server{url, "", ""});
  ASSERT_FALSE(no_port);
  EXPECT_EQ(no_port.error().message,
            "Target parse error: Target address is invalid: invalid address format");
  auto injected = connect("evil\r\nX-Injected: 1\r\n:80", config::Socks5Server{url, "", ""});
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().message,
            "Target parse error: Target address is invalid: invalid character in host");
}

TEST_F(ProxyTest, SilentProxyHitsTheHandshakeTimeout) {
  ScriptedServer proxy(io_, "", true, true);
  auto start = std::chrono::steady_clock::now();
  auto s = connect("example.net:1",
                   config::Socks5Server{"http://127.0.0.1:" + std::to_string(proxy.port()), "", ""},
                   200);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "deadline has elapsed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(ProxyTest, Socks5ThroughMicrosocks) {
  EchoServer echo(io_);
  HeldPort open_port;
  auto open = microsocks(open_port, false);
  ASSERT_TRUE(open);
  auto s = connect(echo.target(), config::Socks5Server{"socks5://" + open_port.address(), "", ""});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(round_trip(*s));
  EXPECT_TRUE(sink_->contains("Connect to remote socket5 proxy server: " + open_port.address()));
  // A domain target is resolved by the proxy.
  auto port = echo.target().substr(echo.target().rfind(':') + 1);
  auto d = connect("localhost:" + port, config::Socks5Server{open_port.address(), "", ""});
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_TRUE(round_trip(*d));

  HeldPort auth_port;
  auto authed = microsocks(auth_port, true);
  ASSERT_TRUE(authed);
  std::string url = "socks5://" + auth_port.address();
  auto good = connect(echo.target(), config::Socks5Server{url, "user", "secret"});
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_TRUE(round_trip(*good));
  auto wrong = connect(echo.target(), config::Socks5Server{url, "user", "wrong"});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message.rfind("Password auth failure, code: ", 0), 0u)
      << wrong.error().message;
  auto none = connect(echo.target(), config::Socks5Server{url, "", ""});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "No acceptable auth methods");
  auto too_long = connect(echo.target(), config::Socks5Server{url, std::string(256, 'u'), "p"});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message,
            "Invalid auth values: username length should between 1 to 255");
}

// Every read and write of a SOCKS5 handshake with a password, and of an HTTP CONNECT
// exchange, fails once in turn: each such run is an error, and the tunnel that comes
// out of the undisturbed run carries a frame.
TEST_F(ProxyTest, EveryFailedHandshakeStepIsAnError) {
  EchoServer echo(io_);
  auto target = parse_tunnel_target(echo.target());
  ASSERT_TRUE(target);
  HeldPort socks_port;
  auto socks = microsocks(socks_port, true);
  ASSERT_TRUE(socks);
  HeldPort http_port;
  auto http = tinyproxy(http_port, false);
  ASSERT_TRUE(http);
  auto http_proxy = run_async(io_, proxy_from_url("http://" + http_port.address(), 5000));
  ASSERT_TRUE(http_proxy) << http_proxy.error().message;

  using Counter = std::shared_ptr<quillon_testing::FailCounter>;
  auto open = [&](unsigned short port, const Counter& counter) -> std::unique_ptr<ByteStream> {
    tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
    auto s = run_async(io_, connect_tcp_timeout(5000, unspecified_like(ep), ep));
    if (!s) return nullptr;
    return std::make_unique<quillon_testing::FailByteStream>(make_tcp_byte_stream(std::move(*s)),
                                                             counter);
  };
  // The handshake, then one frame out and back through the tunnel.
  auto carries_a_frame = [&](Result<std::unique_ptr<ByteStream>> tunnel) {
    if (!tunnel) return false;
    ConnStream s(std::make_unique<TcpTransport>(std::move(*tunnel), tcp::endpoint()));
    return round_trip(s);
  };
  auto socks_runs = quillon_testing::run_every_failure([&](const Counter& counter) {
    auto conn = open(socks_port.port(), counter);
    if (!conn) return false;
    return carries_a_frame(
        run_async(io_, socks5_connect(std::move(conn), *target, ProxyAuth{"user", "secret"})));
  });
  EXPECT_GE(socks_runs, 5u);  // greeting, method, password, its answer, connect, ...
  auto http_runs = quillon_testing::run_every_failure([&](const Counter& counter) {
    auto conn = open(http_port.port(), counter);
    if (!conn) return false;
    return carries_a_frame(
        run_async(io_, http_proxy_handshake(std::move(conn), *http_proxy, *target)));
  });
  EXPECT_GE(http_runs, 2u);  // the request and the reply
}

TEST_F(ProxyTest, Socks5ThroughDanteIncludingARefusedConnect) {
  const auto danted = quillon_testing::program_path("danted");
  if (!danted) GTEST_SKIP() << "danted not installed";
  EchoServer echo(io_);
  HeldPort port;
  auto conf = dir_.path() / "danted.conf";
  {
    std::ofstream f(conf);
    f << "logoutput: stderr\ninternal: 127.0.0.1 port = " << port.port()
      << "\nexternal: 127.0.0.1\n"
      << "socksmethod: none\nclientmethod: none\n";
    if (::geteuid() == 0) f << "user.privileged: root\nuser.unprivileged: nobody\n";
    f << "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\nsocks pass { from: 127.0.0.0/8 to: "
         "0.0.0.0/0 }\n";
  }
  auto d = quillon_testing::start_on(
      dir_.path(), {*danted, "-f", conf.string(), "-p", (dir_.path() / "danted.pid").string()},
      port);
  ASSERT_TRUE(d);
  std::string url = "socks5://" + port.address();
  auto s = connect(echo.target(), config::Socks5Server{url, "", ""});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(round_trip(*s));

  HeldPort closed;  // held and never listening: refused
  auto refused = connect(closed.address(), config::Socks5Server{url, "", ""});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Connection refused");
}

TEST_F(ProxyTest, MalformedSocks5Replies) {
  struct Case {
    std::string reply;
    std::string error;
  } cases[] = {
      {std::string("\x04\x00", 2), "Invalid response version"},
      {std::string("\x05\xff", 2), "No acceptable auth methods"},
      {std::string("\x05\x02", 2), "Unknown auth method"},
      {std::string("\x05\x00\x05\x00\x01\x01", 6), "Invalid reserved byte"},
      {std::string("\x05\x00\x05\x00\x00\x09", 6), "Unknown address type"},
      {std::string("\x05\x00\x05\x02\x00\x01", 6), "Connection not allowed by ruleset"},
      {std::string("\x05\x00\x05\x00\x00\x01\x7f\x00", 8), "early eof"},
  };
  for (const auto& c : cases) {
    ScriptedServer proxy(io_, c.reply, false);
    auto s =
        connect("example.net:1",
                config::Socks5Server{"socks5://127.0.0.1:" + std::to_string(proxy.port()), "", ""});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.error);
  }
}

class HttpsProxyTest : public ProxyTest {
 protected:
  // TLS 1.2 with a non-forward-secret CBC suite: outside what the portable stack offers.
  static constexpr const char* kSystemTlsOnly =
      "sslVersionMax = TLSv1.2\nciphers = ECDHE-ECDSA-AES128-SHA\n";
  void SetUp() override {
    ProxyTest::SetUp();
    certs_ = quillon_testing::make_test_certs(dir_.path());
    env_.emplace("SSL_CERT_FILE", certs_.ca.string());
    tp_ = tinyproxy(tp_port_, false);
    ASSERT_TRUE(tp_);
  }
  static std::string url_for(unsigned short port) {
    return "https://127.0.0.1:" + std::to_string(port);
  }
  static std::string key_for(unsigned short port) {
    return "https://127.0.0.1:" + std::to_string(port);
  }

  quillon_testing::TestCerts certs_;
  std::optional<quillon_testing::ScopedEnv> env_;
  HeldPort tp_port_;
  std::unique_ptr<Child> tp_;
};

// A host remembered as one the portable TLS speaks gets that one attempt: when it
// later speaks only what the system TLS accepts, the connection fails instead of
// falling back.
TEST_F(HttpsProxyTest, VerifiedPortableTlsIsRememberedAndGetsNoFallback) {
  EchoServer echo(io_);
  HeldPort port;
  auto st = stunnel(port, tp_port_.port(), certs_.cert.string(), certs_.key.string());
  ASSERT_TRUE(st);
  auto s = connect(echo.target(), config::Socks5Server{url_for(port.port()), "", ""});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(round_trip(*s));
  EXPECT_EQ(cached_tls_type(key_for(port.port())), TlsType::PortableTls);

  st.reset();
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] { return !quillon_testing::wait_for_tcp(port.port(), std::chrono::milliseconds(50)); }));
  st = stunnel(port, tp_port_.port(), certs_.cert.string(), certs_.key.string(), kSystemTlsOnly);
  ASSERT_TRUE(st);
  sink_->clear();
  auto later = connect(echo.target(), config::Socks5Server{url_for(port.port()), "", ""});
  ASSERT_FALSE(later);
  EXPECT_FALSE(sink_->contains("trying system-tls"));
  EXPECT_TRUE(sink_->contains("Failed to connect to HTTPS proxy server " + key_for(port.port())));
  EXPECT_EQ(cached_tls_type(key_for(port.port())), TlsType::PortableTls);

  allow_insecure_fallback();
  EXPECT_EQ(cached_accept_invalid_cert(key_for(port.port()), insecure_fallback_),
            AcceptInvalidCerts::No);
}

TEST_F(HttpsProxyTest, SelfSignedIsRefusedUnlessTheFallbackIsAllowed) {
  EchoServer echo(io_);
  HeldPort port;
  auto st = stunnel(port, tp_port_.port(), certs_.self_cert.string(), certs_.self_key.string());
  ASSERT_TRUE(st);
  auto refused = connect(echo.target(), config::Socks5Server{url_for(port.port()), "", ""});
  ASSERT_FALSE(refused);
  // Both implementations were tried; the system one's error is the one returned.
  EXPECT_EQ(refused.error().message.rfind("The native tls error: ", 0), 0u)
      << refused.error().message;
  EXPECT_TRUE(sink_->contains("trying system-tls"));
  EXPECT_EQ(cached_tls_type(key_for(port.port())), std::nullopt);

  allow_insecure_fallback();
  auto accepted = connect(echo.target(), config::Socks5Server{url_for(port.port()), "", ""});
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_TRUE(round_trip(*accepted));
  EXPECT_EQ(cached_tls_type(key_for(port.port())), TlsType::PortableTls);
  EXPECT_EQ(cached_accept_invalid_cert(key_for(port.port()), insecure_fallback_),
            AcceptInvalidCerts::Yes);
  EXPECT_TRUE(sink_->contains("certificate checks are off"));
}

TEST_F(HttpsProxyTest, ServerOnlyTheSystemTlsSpeaksFallsBackAndIsRemembered) {
  EchoServer echo(io_);
  HeldPort port;
  auto st =
      stunnel(port, tp_port_.port(), certs_.cert.string(), certs_.key.string(), kSystemTlsOnly);
  ASSERT_TRUE(st);
  auto s = connect(echo.target(), config::Socks5Server{url_for(port.port()), "", ""});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(round_trip(*s));
  EXPECT_EQ(cached_tls_type(key_for(port.port())), TlsType::SystemTls);
  sink_->clear();
  auto again = connect(echo.target(), config::Socks5Server{url_for(port.port()), "", ""});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(sink_->contains("trying system-tls"));  // straight to what worked
}

// A proxy that takes the connection and never answers the TLS hello: the deadline ends
// the attempt, and nothing is retried.
TEST_F(HttpsProxyTest, SilentTlsServerTimesOutOnce) {
  EchoServer echo(io_);
  for (bool insecure_allowed : {false, true}) {
    if (insecure_allowed) allow_insecure_fallback();
    ScriptedServer silent(io_, "", false, true);
    sink_->clear();
    const auto start = std::chrono::steady_clock::now();
    auto s = connect(echo.target(), config::Socks5Server{url_for(silent.port()), "", ""}, 1000);
    ASSERT_FALSE(s) << insecure_allowed;
    EXPECT_EQ(s.error().message, "deadline has elapsed") << insecure_allowed;
    EXPECT_FALSE(sink_->contains("Retrying")) << insecure_allowed;
    EXPECT_FALSE(sink_->contains("trying system-tls")) << insecure_allowed;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(cached_tls_type(key_for(silent.port())), std::nullopt);
  }
}

// With the insecure fall-back allowed, only the portable TLS may skip certificate
// checks: a self-signed server that only the system TLS speaks is refused.
TEST_F(HttpsProxyTest, SystemTlsNeverSkipsTheChecksOfTheFallback) {
  EchoServer echo(io_);
  HeldPort port;
  auto st = stunnel(port, tp_port_.port(), certs_.self_cert.string(), certs_.self_key.string(),
                    kSystemTlsOnly);
  ASSERT_TRUE(st);
  allow_insecure_fallback();
  auto s = connect(echo.target(), config::Socks5Server{url_for(port.port()), "", ""});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message.rfind("The native tls error: ", 0), 0u) << s.error().message;
  EXPECT_TRUE(sink_->contains("trying system-tls"));
  EXPECT_EQ(cached_tls_type(key_for(port.port())), std::nullopt);
}

}  // namespace
}  // namespace jvq_common
