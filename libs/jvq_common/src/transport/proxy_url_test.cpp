#include <gtest/gtest.h>

#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/tls.hpp"
#include "testing/asio_run.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

using quillon_testing::run_async;
using K = ProxyError::Kind;

[[nodiscard]] Result<Proxy> from_url(const std::string& text) {
  asio::io_context io;
  return run_async(io, proxy_from_url(text, 5000));
}

TEST(ProxyFromUrl, Table) {
  struct Case {
    const char* text;
    ProxyScheme::Kind kind;
    const char* where;  // host_port, or the SOCKS5 socket address text
    std::optional<ProxyAuth> auth;
  } cases[] = {
      {"10.0.0.1:1080", ProxyScheme::Kind::Socks5, "10.0.0.1:1080", {}},
      {"socks5://10.0.0.1", ProxyScheme::Kind::Socks5, "10.0.0.1:1080", {}},
      {"SOCKS5://u:p@127.0.0.1:9", ProxyScheme::Kind::Socks5, "127.0.0.1:9", ProxyAuth{"u", "p"}},
      {"socks5://localhost:7", ProxyScheme::Kind::Socks5, "127.0.0.1:7", {}},
      {"[::1]:1080", ProxyScheme::Kind::Socks5, "[::1]:1080", {}},
      {"http://Proxy.Example:80", ProxyScheme::Kind::Http, "proxy.example", {}},
      {"http://proxy.example:3128", ProxyScheme::Kind::Http, "proxy.example:3128", {}},
      {"HTTPS://proxy.example:443/", ProxyScheme::Kind::Https, "proxy.example", {}},
      {"https://proxy.example:8443", ProxyScheme::Kind::Https, "proxy.example:8443", {}},
      {"http://user@proxy.example", ProxyScheme::Kind::Http, "proxy.example", {}},
      {"http://us%40r:p%3Aw@proxy.example", ProxyScheme::Kind::Http, "proxy.example",
       ProxyAuth{"us%40r", "p%3Aw"}},
      {"http://[2001:DB8::1]:8080", ProxyScheme::Kind::Http, "[2001:db8::1]:8080", {}},
  };
  for (const auto& c : cases) {
    auto p = from_url(c.text);
    ASSERT_TRUE(p) << c.text << ": " << p.error().message;
    EXPECT_EQ(p->scheme.kind, c.kind) << c.text;
    std::string where =
        c.kind == ProxyScheme::Kind::Socks5 ? proxy_host_port(p->scheme) : p->scheme.host_port;
    EXPECT_EQ(where, c.where) << c.text;
    EXPECT_EQ(p->scheme.auth, c.auth) << c.text;
    EXPECT_EQ(p->timeout_ms, 5000u);
  }
}

TEST(ProxyFromUrl, Refusals) {
  // (Only texts whose "socks5://" retry needs no name look-up.)
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"proxyhost:3128", "The url is error: proxyhost:3128"},
      {"socks5h://10.0.0.1:1080", "The url is error: socks5h"},
      {"socks4://10.0.0.1", "The url is error: socks4"},
      {"ftp://host", "The url is error: ftp"},
      {"", "The url parse error: empty host"},
      {"[::g]:1080", "The url parse error: invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    auto p = from_url(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().message, c.message) << c.text;
    EXPECT_NE(as_proxy_error(p.error()), nullptr);
  }
}

TEST(ParseProxyUrl, ParseErrors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"http://", "The url parse error: empty host"},
      {"http://host:99999", "The url parse error: invalid port number"},
      {"http://host:8x", "The url parse error: invalid port number"},
      {"http://[::g]:80", "The url parse error: invalid IPv6 address"},
      {"http://1.2.3.999", "The url parse error: invalid IPv4 address"},
      {"http://a<b", "The url parse error: invalid domain character"},
      {"10.0.0.1:80", "The url parse error: relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto p = parse_proxy_url(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().message, c.message) << c.text;
  }
  auto ok = parse_proxy_url("HTTP://User:Pw@EXAMPLE.com:80/x");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->scheme, "http");
  EXPECT_EQ(ok->host, "example.com");
  EXPECT_EQ(ok->port, std::nullopt);
  EXPECT_EQ(ok->username, "User");
  EXPECT_EQ(ok->password, "Pw");
}

TEST(ProxyScheme, HostNamesAndAuth) {
  ProxyScheme s;
  s.kind = ProxyScheme::Kind::Https;
  s.host_port = "proxy.example:8443";
  EXPECT_EQ(proxy_host_port(s), "proxy.example:8443");
  EXPECT_EQ(proxy_host_name(s), "proxy.example");
  s.host_port = "proxy.example";
  EXPECT_EQ(proxy_host_port(s), "proxy.example:443");
  s.host_port = "[::1]:8443";
  EXPECT_EQ(proxy_host_name(s), "::1");
  s.kind = ProxyScheme::Kind::Http;
  s.host_port = "proxy.example";
  EXPECT_EQ(proxy_host_port(s), "proxy.example:80");
  proxy_set_auth(s, "a", "b");
  proxy_set_auth(s, "c", "d");
  EXPECT_EQ(s.auth, (ProxyAuth{"c", "d"}));
  EXPECT_EQ(host_port_string("h", 5), "h:5");
  EXPECT_EQ(host_port_string("[::1]", 5), "[::1]");
}

TEST(ProxyError, DisplayAndDebug) {
  EXPECT_EQ(ProxyError::with_number(K::HttpCode200, 407).display(),
            "The HTTP code is not equal 200: 407");
  EXPECT_EQ(ProxyError::with_number(K::HttpCode200, 407).debug(), "HttpCode200(407)");
  EXPECT_EQ(ProxyError::bare(K::EndOfFile).display(), "The end of file is reached");
  EXPECT_EQ(ProxyError::bare(K::EndOfFile).debug(), "EndOfFile");
  EXPECT_EQ(ProxyError::bare(K::NoHttpCode).display(), "No HTTP code was found in the response");
  EXPECT_EQ(ProxyError::http_parse(HttpParseKind::TooManyHeaders).display(),
            "HTTP parse error: too many headers");
  EXPECT_EQ(ProxyError::with_number(K::MaximumResponseHeaderLengthExceeded, 5000).display(),
            "The maximum response header length is exceeded: 5000");
  EXPECT_EQ(ProxyError::with_text(K::AddressResolutionFailed, "h:1").display(),
            "The proxy address resolution failed: h:1");
  EXPECT_EQ(ProxyError::with_text(K::SystemTlsError, "x").display(), "The native tls error: x");
  Error e = to_error(ProxyError::with_number(K::HttpCode200, 407));
  ASSERT_NE(as_proxy_error(e), nullptr);
  EXPECT_EQ(as_proxy_error(e)->number, 407u);
  EXPECT_EQ(as_proxy_error(Error("plain")), nullptr);
}

TEST(TunnelTarget, Parsing) {
  auto domain = [](const char* t) {
    auto r = parse_tunnel_target(t);
    return r ? target_host_and_port(*r)
             : std::pair<std::string, std::uint16_t>{"<" + r.error().message + ">", 0};
  };
  EXPECT_EQ(domain("example.net:21116"),
            (std::pair<std::string, std::uint16_t>{"example.net", 21116}));
  EXPECT_EQ(domain("example.net:+21116"),
            (std::pair<std::string, std::uint16_t>{"example.net", 21116}));
  EXPECT_EQ(domain(":80"), (std::pair<std::string, std::uint16_t>{"", 80}));
  EXPECT_EQ(domain("10.0.0.5:21116"), (std::pair<std::string, std::uint16_t>{"10.0.0.5", 21116}));
  EXPECT_EQ(domain("[2001:db8::1]:21116"),
            (std::pair<std::string, std::uint16_t>{"[2001:db8::1]", 21116}));
  const std::string bad = "<Target parse error: Target address is invalid: invalid address format>";
  for (const char* t :
       {"example.net", "example.net:", "example.net:-1", "example.net:+", "example.net:65536"})
    EXPECT_EQ(domain(t).first, bad) << t;
  EXPECT_TRUE(std::holds_alternative<tcp::endpoint>(parse_tunnel_target("10.0.0.5:1")->v));
  std::string long_name(256, 'a');
  EXPECT_EQ(domain((long_name + ":1").c_str()).first,
            "<Target parse error: Target address is invalid: overlong domain>");
  EXPECT_EQ(domain((long_name.substr(1) + ":1").c_str()).first, long_name.substr(1));
}

TEST(HttpConnectRequest, ExactText) {
  ProxyScheme s;
  EXPECT_EQ(http_connect_request(s, "example.net", 21116),
            "CONNECT example.net:21116 HTTP/1.1\r\nHost: example.net:21116\r\n\r\n");
  EXPECT_EQ(http_connect_request(s, "[2001:db8::1]", 21116),
            "CONNECT [2001:db8::1]:21116 HTTP/1.1\r\nHost: [2001:db8::1]:21116\r\n\r\n");
  proxy_set_auth(s, "user", "pass");
  EXPECT_EQ(http_connect_request(s, "h", 1),
            "CONNECT h:1 HTTP/1.1\r\nHost: h:1\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
}

class TlsCacheTest : public testing::TransportTest {};

TEST_F(TlsCacheTest, Keys) {
  EXPECT_EQ(tls_cache_key("https://host:8443/path?q"), "host:8443");
  EXPECT_EQ(tls_cache_key("wss://a@b@host/x"), "host");
  EXPECT_EQ(tls_cache_key("https://host?q"), "host");
  EXPECT_EQ(tls_cache_key("host:1/x"), "host:1");
  EXPECT_EQ(tls_cache_key("https://"), "");
}

TEST_F(TlsCacheTest, LookupsAndUpdates) {
  EXPECT_EQ(cached_tls_type("https://h"), std::nullopt);
  upsert_tls_cache("wss://h:1/ws/id", TlsType::SystemTls, true);
  EXPECT_EQ(cached_tls_type("https://h:1"), TlsType::SystemTls);
  EXPECT_EQ(cached_tls_type("ws://h:1"), TlsType::Plain);
  EXPECT_EQ(cached_tls_type("http://h:1"), TlsType::Plain);
  EXPECT_EQ(cached_tls_type("WS://h:1"), TlsType::SystemTls);
  upsert_tls_cache("ws://other", TlsType::PortableTls, false);
  EXPECT_EQ(cached_tls_type("wss://other"), std::nullopt);

  EXPECT_EQ(cached_accept_invalid_cert("https://h:1", false), AcceptInvalidCerts::No);
  EXPECT_EQ(cached_accept_invalid_cert("https://h:1", true), AcceptInvalidCerts::Yes);
  EXPECT_EQ(cached_accept_invalid_cert("https://new", true), AcceptInvalidCerts::Undecided);
  EXPECT_EQ(cached_accept_invalid_cert("http://new", true), AcceptInvalidCerts::No);
  reset_tls_cache();
  EXPECT_EQ(cached_tls_type("https://h:1"), std::nullopt);
  EXPECT_EQ(cached_accept_invalid_cert("https://h:1", true), AcceptInvalidCerts::Undecided);
}

}  // namespace
}  // namespace jvq_common
