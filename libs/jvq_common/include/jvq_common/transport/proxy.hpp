#pragma once
// Proxy description, proxy errors and tunnelling: HTTP CONNECT, CONNECT inside TLS
// (HTTPS proxy) and SOCKS5 (RFC 1928 with the RFC 1929 password method).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"
#include "jvq_common/transport/policy.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace jvq_common {

// ---- ProxyError ----

enum class HttpParseKind {
  HeaderName,
  HeaderValue,
  NewLine,
  Status,
  Token,
  TooManyHeaders,
  Version,
};
std::string_view http_parse_kind_text(HttpParseKind k);

enum class UrlParseKind {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};
std::string_view url_parse_kind_text(UrlParseKind k);

struct ProxyError {
  enum class Kind {
    IoError,
    TargetParseError,
    HttpParseError,
    MaximumResponseHeaderLengthExceeded,
    EndOfFile,
    UrlBadScheme,
    UrlParseScheme,
    NoHttpCode,
    HttpCode200,
    AddressResolutionFailed,
    SystemTlsError,
  };
  Kind kind;
  std::string
      text;  // IoError, TargetParseError, UrlBadScheme, AddressResolutionFailed, SystemTlsError
  std::uint64_t number = 0;  // MaximumResponseHeaderLengthExceeded, HttpCode200
  HttpParseKind http = HttpParseKind::Token;
  UrlParseKind url = UrlParseKind::EmptyHost;
  ErrorKind io_kind = ErrorKind::Io;  // for IoError: the kind of the carried error

  static ProxyError io(const Error& e) { return {Kind::IoError, e.message, 0, {}, {}, e.kind}; }
  static ProxyError with_text(Kind k, std::string t) { return {k, std::move(t)}; }
  static ProxyError with_number(Kind k, std::uint64_t n) { return {k, {}, n}; }
  static ProxyError http_parse(HttpParseKind h) { return {Kind::HttpParseError, {}, 0, h}; }
  static ProxyError url_parse(UrlParseKind u) { return {Kind::UrlParseScheme, {}, 0, {}, u}; }
  static ProxyError bare(Kind k) { return {k, {}}; }

  std::string display() const;
  std::string debug() const;
  bool operator==(const ProxyError&) const = default;
};

// The general error carrying `e` (its text is the display text).
Error to_error(ProxyError e);
// The ProxyError an error carries, if any.
const ProxyError* as_proxy_error(const Error& e);

// ---- Proxy description ----

struct ProxyAuth {
  std::string username;
  std::string password;
  bool operator==(const ProxyAuth&) const = default;
};

struct ProxyScheme {
  enum class Kind { Http, Https, Socks5 };
  Kind kind = Kind::Http;
  std::string host_port;     // Http, Https: authority without user info
  tcp::endpoint socks_addr;  // Socks5
  std::optional<ProxyAuth> auth;
  bool operator==(const ProxyScheme&) const = default;
};

struct Proxy {
  ProxyScheme scheme;
  std::uint64_t timeout_ms = 0;
};

// The parts of a WHATWG-parsed absolute URL that proxy handling needs.
struct ParsedProxyUrl {
  std::string scheme;                 // lower case
  std::optional<std::string> host;    // normalised; IPv6 in brackets
  std::optional<std::uint16_t> port;  // absent when none or the scheme's default
  std::string username, password;
  bool has_password = false;
  std::string path_and_query;  // as written after the authority (fragment dropped)
  std::string serialized;
};

[[nodiscard]] Result<ParsedProxyUrl> parse_proxy_url(
    std::string_view text);  // error carries a ProxyError
asio::awaitable<Result<Proxy>> proxy_from_url(std::string text, std::uint64_t timeout_ms);
std::string proxy_host_port(const ProxyScheme& s);
std::string host_port_string(std::string_view host, std::uint16_t port);
std::string proxy_host_name(const ProxyScheme& s);
void proxy_set_auth(ProxyScheme& s, std::string_view username, std::string_view password);

// ---- Tunnelling ----

struct TunnelTarget {
  std::variant<std::pair<std::string, std::uint16_t>, tcp::endpoint> v;
};

[[nodiscard]] Result<TunnelTarget> parse_tunnel_target(std::string_view text);  // TargetParseError
std::pair<std::string, std::uint16_t> target_host_and_port(const TunnelTarget& t);
std::string http_connect_request(const ProxyScheme& s, std::string_view host, std::uint16_t port);

// One CONNECT exchange over `stream`; the result serves bytes the proxy sent behind
// its reply head first.
asio::awaitable<Result<std::unique_ptr<ByteStream>>> http_proxy_handshake(
    std::unique_ptr<ByteStream> stream, const Proxy& proxy, const TunnelTarget& target);

// SOCKS5 CONNECT over `stream`.
asio::awaitable<Result<std::unique_ptr<ByteStream>>> socks5_connect(
    std::unique_ptr<ByteStream> stream, const TunnelTarget& target,
    const std::optional<ProxyAuth>& auth);

asio::awaitable<Result<tcp::endpoint>> resolve_proxy_host(std::string host_port,
                                                          std::uint16_t default_port,
                                                          std::uint64_t timeout_ms);
asio::awaitable<Result<tcp::endpoint>> resolve_target_addr(const Proxy& proxy);

// Framed TCP to "host:port", directly or through the policy's proxy.
asio::awaitable<Result<ConnStream>> proxy_connect(std::string_view target,
                                                  std::optional<tcp::endpoint> local,
                                                  std::uint64_t timeout_ms, TransportPolicy policy);
asio::awaitable<Result<ConnStream>> connect_via_proxy_transport(std::string target,
                                                                std::optional<tcp::endpoint> local,
                                                                std::uint64_t timeout_ms,
                                                                TransportPolicy policy);

}  // namespace jvq_common
