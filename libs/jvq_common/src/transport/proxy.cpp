#include "jvq_common/transport/proxy.hpp"

#include <sodium.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/tls.hpp"

namespace jvq_common {

namespace {
constexpr const char* kProxyLog = "jvq_common::proxy";
constexpr std::size_t kMaxResponseHead = 4096;
constexpr std::size_t kMaxHeaders = 16;
constexpr std::size_t kBufferSize = 8 * 1024;

std::unexpected<Error> perr(ProxyError e) { return std::unexpected(to_error(std::move(e))); }

std::optional<std::uint16_t> parse_u16_plus(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  std::uint16_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}
}  // namespace

// ---- Tunnel target ----

Result<TunnelTarget> parse_tunnel_target(std::string_view t) {
  // A socket address: a.b.c.d:port or [v6]:port.
  if (auto hp = split_socket_target(t)) {
    boost::system::error_code ec;
    bool bracketed = !t.empty() && t[0] == '[';
    auto a = bracketed ? asio::ip::address(asio::ip::make_address_v6(hp->first, ec))
                       : asio::ip::address(asio::ip::make_address_v4(hp->first, ec));
    if (!ec) return TunnelTarget{tcp::endpoint(a, hp->second)};
  }
  auto invalid = [](const char* why) {
    return perr(ProxyError::with_text(ProxyError::Kind::TargetParseError,
                                      std::string("Target address is invalid: ") + why));
  };
  auto c = t.rfind(':');
  if (c == std::string_view::npos) return invalid("invalid address format");
  auto port = parse_u16_plus(t.substr(c + 1));
  if (!port) return invalid("invalid address format");
  std::string_view domain = t.substr(0, c);
  if (domain.size() >= 256) return invalid("overlong domain");
  return TunnelTarget{std::pair{std::string(domain), *port}};
}

std::pair<std::string, std::uint16_t> target_host_and_port(const TunnelTarget& t) {
  if (auto* d = std::get_if<std::pair<std::string, std::uint16_t>>(&t.v)) return *d;
  const auto& ep = std::get<tcp::endpoint>(t.v);
  if (ep.address().is_v6()) return {"[" + ep.address().to_string() + "]", ep.port()};
  return {ep.address().to_string(), ep.port()};
}

std::string http_connect_request(const ProxyScheme& s, std::string_view host, std::uint16_t port) {
  std::string hp = std::string(host) + ":" + std::to_string(port);
  std::string req = "CONNECT " + hp + " HTTP/1.1\r\nHost: " + hp + "\r\n";
  if (s.auth)
    req += "Proxy-Authorization: Basic " +
           base64::encode(s.auth->username + ":" + s.auth->password) + "\r\n";
  req += "\r\n";
  return req;
}

// ---- HTTP/1.x response head ----

namespace {

bool is_token(unsigned char c) {
  static const std::string_view extra = "!#$%&'*+-.^_`|~";
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         extra.find(static_cast<char>(c)) != std::string_view::npos;
}
bool is_field_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

struct HeadResult {
  std::optional<std::uint16_t> code;  // nullopt: incomplete (no status line)
  std::optional<HttpParseKind> error;
};

// Parses a response head with at most kMaxHeaders fields.
HeadResult parse_response_head(std::string_view s) {
  std::size_t i = 0;
  auto eol = [&](HttpParseKind on_bad) -> std::optional<HttpParseKind> {
    if (i < s.size() && s[i] == '\n') {
      ++i;
      return std::nullopt;
    }
    if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') {
      i += 2;
      return std::nullopt;
    }
    if (i < s.size() && s[i] == '\r') return HttpParseKind::NewLine;
    return on_bad;
  };
  while (i < s.size() && (s[i] == '\n' || (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')))
    i += s[i] == '\n' ? 1 : 2;
  if (i >= s.size()) return {};
  if (s.substr(i, 7) != "HTTP/1." || i + 8 > s.size() || (s[i + 7] != '0' && s[i + 7] != '1'))
    return {std::nullopt, HttpParseKind::Version};
  i += 8;
  if (i >= s.size() || s[i] != ' ') return {std::nullopt, HttpParseKind::Version};
  ++i;
  if (i + 3 > s.size()) return {std::nullopt, HttpParseKind::Status};
  std::uint16_t code = 0;
  for (int k = 0; k < 3; ++k) {
    char c = s[i + k];
    if (c < '0' || c > '9') return {std::nullopt, HttpParseKind::Status};
    code = static_cast<std::uint16_t>(code * 10 + (c - '0'));
  }
  i += 3;
  if (i < s.size() && s[i] == ' ') {
    ++i;
    while (i < s.size() && s[i] != '\r' && s[i] != '\n') {
      if (!is_field_char(static_cast<unsigned char>(s[i])))
        return {std::nullopt, HttpParseKind::Status};
      ++i;
    }
  }
  if (auto e = eol(HttpParseKind::Status)) return {std::nullopt, e};
  std::size_t headers = 0;
  for (;;) {
    if (i >= s.size()) return {};
    if (s[i] == '\r' || s[i] == '\n') {
      if (auto e = eol(HttpParseKind::NewLine)) return {std::nullopt, e};
      return {code, std::nullopt};
    }
    if (++headers > kMaxHeaders) return {std::nullopt, HttpParseKind::TooManyHeaders};
    std::size_t start = i;
    while (i < s.size() && is_token(static_cast<unsigned char>(s[i]))) ++i;
    if (i == start || i >= s.size() || s[i] != ':')
      return {std::nullopt, HttpParseKind::HeaderName};
    ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    while (i < s.size() && s[i] != '\r' && s[i] != '\n') {
      if (!is_field_char(static_cast<unsigned char>(s[i])))
        return {std::nullopt, HttpParseKind::HeaderValue};
      ++i;
    }
    if (auto e = eol(HttpParseKind::HeaderValue)) return {std::nullopt, e};
  }
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<ByteStream>>> http_proxy_handshake(
    std::unique_ptr<ByteStream> stream, const Proxy& proxy, const TunnelTarget& target) {
  auto [host, port] = target_host_and_port(target);
  // The host goes into the request line and a header: nothing that could end or
  // split them may pass.
  for (unsigned char c : host)
    if (c <= 0x20 || c == 0x7f)
      co_return perr(ProxyError::with_text(ProxyError::Kind::TargetParseError,
                                           "Target address is invalid: invalid character in host"));
  std::string req = http_connect_request(proxy.scheme, host, port);
  auto w = co_await stream->write_all(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(req.data()), req.size()));
  sodium_memzero(req.data(), req.size());  // it may carry the proxy password
  if (!w) co_return perr(ProxyError::io(w.error()));

  ByteBuf buf;
  buf.reserve_more(kBufferSize);
  std::string head;
  bool eof = false;
  for (;;) {
    // One line (through its "\n"), or what is left when the proxy closed.
    std::string line;
    for (;;) {
      auto nl = std::find(buf.begin(), buf.end(), '\n');
      if (nl != buf.end()) {
        std::size_t n = static_cast<std::size_t>(nl - buf.begin()) + 1;
        line.append(reinterpret_cast<const char*>(buf.data()), n);
        buf.consume(n);
        break;
      }
      line.append(reinterpret_cast<const char*>(buf.data()), buf.size());
      buf.clear();
      // A proxy that never ends its line is cut off at the head limit, not buffered.
      if (head.size() + line.size() > kMaxResponseHead)
        co_return perr(ProxyError::with_number(
            ProxyError::Kind::MaximumResponseHeaderLengthExceeded, head.size() + line.size()));
      if (eof) break;
      std::uint8_t* p = buf.extend(kBufferSize);
      auto r = co_await stream->read_some(std::span<std::uint8_t>(p, kBufferSize));
      buf.truncate(r ? *r : 0);
      if (!r) co_return perr(ProxyError::io(r.error()));
      if (*r == 0) eof = true;
    }
    if (line.empty()) co_return perr(ProxyError::bare(ProxyError::Kind::EndOfFile));
    if (!utf8::is_valid(line))
      co_return perr(
          ProxyError::io(Error(ErrorKind::InvalidData, "stream did not contain valid UTF-8")));
    head += line;
    if (head.size() > kMaxResponseHead)
      co_return perr(ProxyError::with_number(ProxyError::Kind::MaximumResponseHeaderLengthExceeded,
                                             head.size()));
    if (head.size() >= 4 && head.ends_with("\r\n\r\n")) break;
  }
  auto parsed = parse_response_head(head);
  if (parsed.error) co_return perr(ProxyError::http_parse(*parsed.error));
  if (!parsed.code) co_return perr(ProxyError::bare(ProxyError::Kind::NoHttpCode));
  if (*parsed.code != 200)
    co_return perr(ProxyError::with_number(ProxyError::Kind::HttpCode200, *parsed.code));
  co_return make_prefixed_stream(std::move(stream), std::move(buf));
}

// ---- SOCKS5 ----

namespace {

asio::awaitable<Result<void>> read_exact(ByteStream& s, std::uint8_t* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    auto r = co_await s.read_some(std::span<std::uint8_t>(p + got, n - got));
    if (!r) co_return std::unexpected(r.error());
    if (*r == 0) co_return fail(ErrorKind::Io, "early eof");
    got += *r;
  }
  co_return Result<void>{};
}

const char* socks_reply_text(std::uint8_t code) {
  static const char* texts[] = {"General SOCKS server failure", "Connection not allowed by ruleset",
                                "Network unreachable",          "Host unreachable",
                                "Connection refused",           "TTL expired",
                                "Command not supported",        "Address type not supported"};
  if (code >= 1 && code <= 8) return texts[code - 1];
  return nullptr;
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<ByteStream>>> socks5_connect(
    std::unique_ptr<ByteStream> stream, const TunnelTarget& target,
    const std::optional<ProxyAuth>& auth) {
  if (auth) {
    if (auth->username.empty() || auth->username.size() > 255)
      co_return fail("Invalid auth values: username length should between 1 to 255");
    if (auth->password.empty() || auth->password.size() > 255)
      co_return fail("Invalid auth values: password length should between 1 to 255");
  }
  auto send = [&](const std::vector<std::uint8_t>& b) { return stream->write_all(b); };
  std::vector<std::uint8_t> greeting =
      auth ? std::vector<std::uint8_t>{5, 2, 0, 2} : std::vector<std::uint8_t>{5, 1, 0};
  if (auto r = co_await send(greeting); !r) co_return std::unexpected(r.error());
  std::uint8_t sel[2];
  if (auto r = co_await read_exact(*stream, sel, 2); !r) co_return std::unexpected(r.error());
  if (sel[0] != 5) co_return fail("Invalid response version");
  if (sel[1] == 0xff) co_return fail("No acceptable auth methods");
  if (sel[1] == 2 && auth) {
    std::vector<std::uint8_t> m{1, static_cast<std::uint8_t>(auth->username.size())};
    m.insert(m.end(), auth->username.begin(), auth->username.end());
    m.push_back(static_cast<std::uint8_t>(auth->password.size()));
    m.insert(m.end(), auth->password.begin(), auth->password.end());
    auto r = co_await send(m);
    sodium_memzero(m.data(), m.size());
    if (!r) co_return std::unexpected(r.error());
    std::uint8_t st[2];
    if (auto rr = co_await read_exact(*stream, st, 2); !rr) co_return std::unexpected(rr.error());
    if (st[0] != 1) co_return fail("Invalid response version");
    if (st[1] != 0) co_return fail("Password auth failure, code: " + std::to_string(st[1]));
  } else if (sel[1] != 0) {
    co_return fail("Unknown auth method");
  }

  std::vector<std::uint8_t> req{5, 1, 0};
  std::uint16_t port;
  if (auto* d = std::get_if<std::pair<std::string, std::uint16_t>>(&target.v)) {
    req.push_back(3);
    req.push_back(static_cast<std::uint8_t>(d->first.size()));
    req.insert(req.end(), d->first.begin(), d->first.end());
    port = d->second;
  } else {
    const auto& ep = std::get<tcp::endpoint>(target.v);
    if (ep.address().is_v4()) {
      req.push_back(1);
      auto b = ep.address().to_v4().to_bytes();
      req.insert(req.end(), b.begin(), b.end());
    } else {
      req.push_back(4);
      auto b = ep.address().to_v6().to_bytes();
      req.insert(req.end(), b.begin(), b.end());
    }
    port = ep.port();
  }
  req.push_back(static_cast<std::uint8_t>(port >> 8));
  req.push_back(static_cast<std::uint8_t>(port & 0xff));
  if (auto r = co_await send(req); !r) co_return std::unexpected(r.error());

  std::uint8_t rep[4];
  if (auto r = co_await read_exact(*stream, rep, 4); !r) co_return std::unexpected(r.error());
  if (rep[0] != 5) co_return fail("Invalid response version");
  if (rep[1] != 0) {
    if (const char* t = socks_reply_text(rep[1])) co_return fail(t);
    co_return fail("Unknown error");
  }
  if (rep[2] != 0) co_return fail("Invalid reserved byte");
  std::size_t addr_len;
  std::uint8_t len_byte = 0;
  switch (rep[3]) {
    case 1:
      addr_len = 4;
      break;
    case 4:
      addr_len = 16;
      break;
    case 3:
      if (auto r = co_await read_exact(*stream, &len_byte, 1); !r)
        co_return std::unexpected(r.error());
      addr_len = len_byte;
      break;
    default:
      co_return fail("Unknown address type");
  }
  std::array<std::uint8_t, 258> rest;
  if (auto r = co_await read_exact(*stream, rest.data(), addr_len + 2); !r)
    co_return std::unexpected(r.error());
  co_return std::move(stream);
}

// ---- Connect ----

asio::awaitable<Result<tcp::endpoint>> resolve_proxy_host(std::string host_port,
                                                          std::uint16_t default_port,
                                                          std::uint64_t timeout_ms) {
  auto c = host_port.find(':');
  std::string host = host_port.substr(0, c);
  std::uint16_t port = default_port;
  if (c != std::string::npos)
    if (auto p = parse_u16_plus(std::string_view(host_port).substr(c + 1))) port = *p;
  if (host.size() >= 2 && host.front() == '[') {
    // A bracketed IPv6 literal: its colons are not the port separator.
    auto close = host_port.find(']');
    host = host_port.substr(1, close - 1);
    port = default_port;
    if (close + 1 < host_port.size() && host_port[close + 1] == ':')
      if (auto p = parse_u16_plus(std::string_view(host_port).substr(close + 2))) port = *p;
  }
  auto addrs = co_await resolve_host(host, port, timeout_ms);
  if (!addrs) co_return perr(ProxyError::io(addrs.error()));
  if (addrs->empty())
    co_return perr(ProxyError::with_text(ProxyError::Kind::AddressResolutionFailed, host_port));
  co_return addrs->front();
}

asio::awaitable<Result<tcp::endpoint>> resolve_target_addr(const Proxy& proxy) {
  JVQ_TRACE(kProxyLog, "Resolving socket address");
  switch (proxy.scheme.kind) {
    case ProxyScheme::Kind::Http:
      co_return co_await resolve_proxy_host(proxy.scheme.host_port, 80, proxy.timeout_ms);
    case ProxyScheme::Kind::Https:
      co_return co_await resolve_proxy_host(proxy.scheme.host_port, 443, proxy.timeout_ms);
    case ProxyScheme::Kind::Socks5:
      co_return proxy.scheme.socks_addr;
  }
  co_return fail("unknown proxy scheme");
}

namespace {

asio::awaitable<Result<ConnStream>> proxy_connect_with(std::string target,
                                                       std::optional<tcp::endpoint> local,
                                                       std::uint64_t timeout_ms,
                                                       TransportPolicy policy) {
  const std::optional<config::Socks5Server>& setting = policy.proxy;
  if (!setting) co_return co_await connect_framed_tcp(std::move(target), local, timeout_ms);

  auto proxy = co_await proxy_from_url(setting->proxy, timeout_ms);
  if (!proxy) co_return std::unexpected(proxy.error());
  if (!setting->username.empty() && !setting->password.empty())
    proxy_set_auth(proxy->scheme, setting->username, setting->password);
  JVQ_TRACE(kProxyLog, "Connect to proxy server");
  auto proxy_addr = co_await resolve_target_addr(*proxy);
  if (!proxy_addr) co_return std::unexpected(proxy_addr.error());
  auto tunnel_target = parse_tunnel_target(target);
  if (!tunnel_target) co_return std::unexpected(tunnel_target.error());
  tcp::endpoint l = local ? *local : unspecified_like(*proxy_addr);
  auto sock = co_await connect_tcp_timeout(proxy->timeout_ms, l, *proxy_addr);
  if (!sock) co_return std::unexpected(sock.error());
  boost::system::error_code ec;
  auto local_addr = sock->local_endpoint(ec);
  if (ec) co_return fail(ErrorKind::Io, ec.message());
  std::unique_ptr<ByteStream> conn = make_tcp_byte_stream(std::move(*sock));
  std::string addr_text = endpoint_text(*proxy_addr);

  Result<std::unique_ptr<ByteStream>> tunnel = fail("no tunnel");
  switch (proxy->scheme.kind) {
    case ProxyScheme::Kind::Http:
      JVQ_TRACE(kProxyLog, "Connect to remote http proxy server: {}", addr_text);
      tunnel = co_await timeout_after_ms(
          proxy->timeout_ms, http_proxy_handshake(std::move(conn), *proxy, *tunnel_target));
      break;
    case ProxyScheme::Kind::Socks5:
      JVQ_TRACE(kProxyLog, "Connect to remote socket5 proxy server: {}", addr_text);
      tunnel = co_await timeout_after_ms(
          proxy->timeout_ms, socks5_connect(std::move(conn), *tunnel_target, proxy->scheme.auth));
      break;
    case ProxyScheme::Kind::Https: {
      JVQ_TRACE(kProxyLog, "Connect to remote https proxy server: {}", addr_text);
      std::string url = "https://" + proxy_host_port(proxy->scheme);
      auto cached = cached_tls_type(url);
      TlsType kind = cached.value_or(TlsType::PortableTls);
      AcceptInvalidCerts accept =
          cached_accept_invalid_cert(url, policy.allow_insecure_tls_fallback);
      if (kind == TlsType::SystemTls) {
        tunnel = co_await https_proxy_connect(*proxy, *proxy_addr, local, std::move(conn),
                                              *tunnel_target, url, accept);
      } else if (kind == TlsType::PortableTls) {
        // Boxed: a coroutine frame of its own, released with everything it holds.
        tunnel = co_await https_proxy_connect_portable_tls(*proxy, *proxy_addr, local,
                                                           *tunnel_target, url, std::move(conn),
                                                           cached.has_value(), accept, accept);
      } else {
        tunnel = fail("Unreachable, TlsType::Plain in HTTPS proxy");
      }
      break;
    }
  }
  if (!tunnel) co_return std::unexpected(tunnel.error());
  co_return ConnStream(std::make_unique<TcpTransport>(std::move(*tunnel), local_addr));
}

}  // namespace

asio::awaitable<Result<ConnStream>> proxy_connect(std::string_view target,
                                                  std::optional<tcp::endpoint> local,
                                                  std::uint64_t timeout_ms,
                                                  TransportPolicy policy) {
  co_return co_await proxy_connect_with(std::string(target), local, timeout_ms, std::move(policy));
}

asio::awaitable<Result<ConnStream>> connect_via_proxy_transport(std::string target,
                                                                std::optional<tcp::endpoint> local,
                                                                std::uint64_t timeout_ms,
                                                                TransportPolicy policy) {
  co_return co_await proxy_connect_with(std::move(target), local, timeout_ms, std::move(policy));
}

}  // namespace jvq_common
