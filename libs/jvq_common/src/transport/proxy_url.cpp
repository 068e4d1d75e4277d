// Proxy errors and the proxy description built from a proxy URL. The URL rules are
// those of the WHATWG URL Standard, reduced to what a proxy address can hold.
#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>

#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/tcp.hpp"

namespace jvq_common {

std::string_view http_parse_kind_text(HttpParseKind k) {
  switch (k) {
    case HttpParseKind::HeaderName:
      return "invalid header name";
    case HttpParseKind::HeaderValue:
      return "invalid header value";
    case HttpParseKind::NewLine:
      return "invalid new line";
    case HttpParseKind::Status:
      return "invalid response status";
    case HttpParseKind::Token:
      return "invalid token";
    case HttpParseKind::TooManyHeaders:
      return "too many headers";
    case HttpParseKind::Version:
      return "invalid HTTP version";
  }
  return "invalid token";
}

std::string_view url_parse_kind_text(UrlParseKind k) {
  switch (k) {
    case UrlParseKind::EmptyHost:
      return "empty host";
    case UrlParseKind::IdnaError:
      return "invalid international domain name";
    case UrlParseKind::InvalidPort:
      return "invalid port number";
    case UrlParseKind::InvalidIpv4Address:
      return "invalid IPv4 address";
    case UrlParseKind::InvalidIpv6Address:
      return "invalid IPv6 address";
    case UrlParseKind::InvalidDomainCharacter:
      return "invalid domain character";
    case UrlParseKind::RelativeUrlWithoutBase:
      return "relative URL without a base";
    case UrlParseKind::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case UrlParseKind::SetHostOnCannotBeABaseUrl:
      return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlParseKind::Overflow:
      return "URLs more than 4 GB are not supported";
  }
  return "empty host";
}

namespace {
const char* kind_name(ProxyError::Kind k) {
  switch (k) {
    case ProxyError::Kind::IoError:
      return "IoError";
    case ProxyError::Kind::TargetParseError:
      return "TargetParseError";
    case ProxyError::Kind::HttpParseError:
      return "HttpParseError";
    case ProxyError::Kind::MaximumResponseHeaderLengthExceeded:
      return "MaximumResponseHeaderLengthExceeded";
    case ProxyError::Kind::EndOfFile:
      return "EndOfFile";
    case ProxyError::Kind::UrlBadScheme:
      return "UrlBadScheme";
    case ProxyError::Kind::UrlParseScheme:
      return "UrlParseScheme";
    case ProxyError::Kind::NoHttpCode:
      return "NoHttpCode";
    case ProxyError::Kind::HttpCode200:
      return "HttpCode200";
    case ProxyError::Kind::AddressResolutionFailed:
      return "AddressResolutionFailed";
    case ProxyError::Kind::SystemTlsError:
      return "SystemTlsError";
  }
  return "";
}
}  // namespace

std::string ProxyError::display() const {
  using K = Kind;
  switch (kind) {
    case K::IoError:
      return "IO Error: " + text;
    case K::TargetParseError:
      return "Target parse error: " + text;
    case K::HttpParseError:
      return "HTTP parse error: " + std::string(http_parse_kind_text(http));
    case K::MaximumResponseHeaderLengthExceeded:
      return "The maximum response header length is exceeded: " + std::to_string(number);
    case K::EndOfFile:
      return "The end of file is reached";
    case K::UrlBadScheme:
      return "The url is error: " + text;
    case K::UrlParseScheme:
      return "The url parse error: " + std::string(url_parse_kind_text(url));
    case K::NoHttpCode:
      return "No HTTP code was found in the response";
    case K::HttpCode200:
      return "The HTTP code is not equal 200: " + std::to_string(number);
    case K::AddressResolutionFailed:
      return "The proxy address resolution failed: " + text;
    case K::SystemTlsError:
      return "The native tls error: " + text;
  }
  return text;
}

std::string ProxyError::debug() const {
  using K = Kind;
  std::string name = kind_name(kind);
  switch (kind) {
    case K::EndOfFile:
    case K::NoHttpCode:
      return name;
    case K::MaximumResponseHeaderLengthExceeded:
    case K::HttpCode200:
      return name + "(" + std::to_string(number) + ")";
    case K::HttpParseError:
      return name + "(" + std::string(http_parse_kind_text(http)) + ")";
    case K::UrlParseScheme:
      return name + "(" + std::string(url_parse_kind_text(url)) + ")";
    default:
      return name + "(\"" + text + "\")";
  }
}

Error to_error(ProxyError e) {
  ErrorKind k = e.kind == ProxyError::Kind::IoError ? e.io_kind : ErrorKind::Other;
  Error out(k, e.display());
  out.detail = std::move(e);
  return out;
}

const ProxyError* as_proxy_error(const Error& e) { return e.detail_as<ProxyError>(); }

namespace {

std::unexpected<Error> url_fail(UrlParseKind k) {
  return std::unexpected(to_error(ProxyError::url_parse(k)));
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
         c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// WHATWG IPv4 number: decimal, 0x-hex or 0-octal.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int base = 10;
  if (s.size() >= 2 && (s.substr(0, 2) == "0x" || s.substr(0, 2) == "0X")) {
    base = 16;
    s.remove_prefix(2);
    if (s.empty()) return 0;
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  auto i = host.rfind('.');
  std::string_view last = i == std::string_view::npos ? host : host.substr(i + 1);
  if (last.empty()) return false;
  if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return ipv4_number(last).has_value() && (last.starts_with("0x") || last.starts_with("0X"));
}

[[nodiscard]] Result<std::string> parse_ipv4(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::vector<std::uint64_t> parts;
  std::size_t pos = 0;
  for (;;) {
    auto i = host.find('.', pos);
    auto part = host.substr(pos, i == std::string_view::npos ? std::string_view::npos : i - pos);
    auto n = ipv4_number(part);
    if (!n) return url_fail(UrlParseKind::InvalidIpv4Address);
    parts.push_back(*n);
    if (i == std::string_view::npos) break;
    pos = i + 1;
  }
  if (parts.size() > 4) return url_fail(UrlParseKind::InvalidIpv4Address);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i)
    if (parts[i] > 255) return url_fail(UrlParseKind::InvalidIpv4Address);
  std::uint64_t last = parts.back();
  if (last >= (std::uint64_t{1} << (8 * (5 - parts.size()))))
    return url_fail(UrlParseKind::InvalidIpv4Address);
  std::uint64_t v = last;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) v += parts[i] << (8 * (3 - i));
  return asio::ip::address_v4(static_cast<std::uint32_t>(v)).to_string();
}

int hex_val(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return url_fail(UrlParseKind::InvalidIpv6Address);
    boost::system::error_code ec;
    auto a = asio::ip::make_address_v6(std::string(input.substr(1, input.size() - 2)), ec);
    if (ec || a.scope_id() != 0) return url_fail(UrlParseKind::InvalidIpv6Address);
    return "[" + a.to_string() + "]";
  }
  if (!special) {
    for (unsigned char c : input)
      if (forbidden_host_char(c)) return url_fail(UrlParseKind::InvalidDomainCharacter);
    return std::string(input);
  }
  // Percent-decode, then lower-case; non-ASCII would need IDNA, which proxies do not use.
  std::string domain;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_val(input[i + 1]) >= 0 &&
        hex_val(input[i + 2]) >= 0) {
      domain += static_cast<char>(hex_val(input[i + 1]) * 16 + hex_val(input[i + 2]));
      i += 2;
    } else {
      domain += input[i];
    }
  }
  if (domain.empty()) return url_fail(UrlParseKind::EmptyHost);
  for (char& c : domain) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return url_fail(UrlParseKind::IdnaError);
    if (forbidden_domain_char(u)) return url_fail(UrlParseKind::InvalidDomainCharacter);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

}  // namespace

Result<ParsedProxyUrl> parse_proxy_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are dropped, tabs and newlines anywhere.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string in;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') in += c;
  if (in.size() > 0xFFFFFFFFull) return url_fail(UrlParseKind::Overflow);

  ParsedProxyUrl u;
  std::size_t colon = in.find(':');
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  bool scheme_ok = colon != std::string::npos && colon > 0 && alpha(in[0]);
  for (std::size_t i = 1; scheme_ok && i < colon; ++i) {
    char c = in[i];
    scheme_ok = alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  }
  if (!scheme_ok) return url_fail(UrlParseKind::RelativeUrlWithoutBase);
  u.scheme = in.substr(0, colon);
  for (char& c : u.scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view rest = std::string_view(in).substr(colon + 1);
  bool special = is_special(u.scheme);

  if (special) {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    u.serialized = u.scheme + ":" + std::string(rest);
    return std::unexpected(
        to_error(ProxyError::with_text(ProxyError::Kind::UrlBadScheme, u.serialized)));
  }
  std::size_t end = rest.find_first_of(special ? "/\\?#" : "/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  u.path_and_query = std::string(tail.substr(0, tail.find('#')));

  std::string userinfo;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view ui = authority.substr(0, at);
    authority = authority.substr(at + 1);
    auto c = ui.find(':');
    u.username = std::string(ui.substr(0, c));
    if (c != std::string_view::npos) u.password = std::string(ui.substr(c + 1));
    u.has_password = !u.password.empty();
    userinfo = u.username + (u.has_password ? ":" + u.password : "") + "@";
  }
  std::string_view host_text = authority, port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return url_fail(UrlParseKind::InvalidIpv6Address);
    host_text = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return url_fail(UrlParseKind::InvalidIpv6Address);
      port_text = after.substr(1);
      has_port = true;
    }
  } else if (auto c = authority.find(':'); c != std::string_view::npos) {
    host_text = authority.substr(0, c);
    port_text = authority.substr(c + 1);
    has_port = true;
  }
  if (host_text.empty()) {
    if (special) return url_fail(UrlParseKind::EmptyHost);
    if (!userinfo.empty() || has_port) return url_fail(UrlParseKind::EmptyHost);
  }
  auto host =
      host_text.empty() ? Result<std::string>(std::string()) : parse_host(host_text, special);
  if (!host) return std::unexpected(host.error());
  u.host = *host;
  if (has_port && !port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
      return url_fail(UrlParseKind::InvalidPort);
    std::uint64_t p = 0;
    for (char c : port_text) {
      p = p * 10 + static_cast<std::uint64_t>(c - '0');
      if (p > 65535) return url_fail(UrlParseKind::InvalidPort);
    }
    if (default_port(u.scheme) != static_cast<std::uint16_t>(p))
      u.port = static_cast<std::uint16_t>(p);
  }
  u.serialized = u.scheme + "://" + userinfo + *u.host +
                 (u.port ? ":" + std::to_string(*u.port) : "") +
                 (tail.empty() && special ? "/" : std::string(tail));
  if (special && u.host->empty())
    return std::unexpected(
        to_error(ProxyError::with_text(ProxyError::Kind::UrlBadScheme, u.serialized)));
  return u;
}

asio::awaitable<Result<Proxy>> proxy_from_url(std::string text, std::uint64_t timeout_ms) {
  auto u = parse_proxy_url(text);
  if (!u) {
    auto* pe = as_proxy_error(u.error());
    if (pe && pe->kind == ProxyError::Kind::UrlParseScheme) u = parse_proxy_url("socks5://" + text);
  }
  if (!u) co_return std::unexpected(u.error());
  Proxy p;
  p.timeout_ms = timeout_ms;
  std::string host_port = *u->host + (u->port ? ":" + std::to_string(*u->port) : "");
  if (u->scheme == "http") {
    p.scheme.kind = ProxyScheme::Kind::Http;
    p.scheme.host_port = host_port;
  } else if (u->scheme == "https") {
    p.scheme.kind = ProxyScheme::Kind::Https;
    p.scheme.host_port = host_port;
  } else if (u->scheme == "socks5") {
    p.scheme.kind = ProxyScheme::Kind::Socks5;
    std::uint16_t port = u->port.value_or(1080);
    std::string h = *u->host;
    if (h.size() >= 2 && h.front() == '[') h = h.substr(1, h.size() - 2);
    boost::system::error_code ec;
    auto addr = asio::ip::make_address(h, ec);
    if (!ec) {
      p.scheme.socks_addr = tcp::endpoint(addr, port);
    } else {
      if (h.empty()) co_return url_fail(UrlParseKind::EmptyHost);
      // Looked up asynchronously and within the proxy's time-out.
      auto addrs = co_await resolve_host(h, port, timeout_ms);
      if (!addrs) co_return std::unexpected(to_error(ProxyError::io(addrs.error())));
      if (addrs->empty()) co_return url_fail(UrlParseKind::EmptyHost);
      p.scheme.socks_addr = addrs->front();
    }
  } else {
    co_return std::unexpected(
        to_error(ProxyError::with_text(ProxyError::Kind::UrlBadScheme, u->scheme)));
  }
  if (u->has_password) proxy_set_auth(p.scheme, u->username, u->password);
  co_return p;
}

std::string host_port_string(std::string_view host, std::uint16_t port) {
  if (host.find(':') != std::string_view::npos) return std::string(host);
  return std::string(host) + ":" + std::to_string(port);
}

std::string proxy_host_port(const ProxyScheme& s) {
  switch (s.kind) {
    case ProxyScheme::Kind::Http:
      return host_port_string(s.host_port, 80);
    case ProxyScheme::Kind::Https:
      return host_port_string(s.host_port, 443);
    case ProxyScheme::Kind::Socks5:
      return endpoint_text(s.socks_addr);
  }
  return {};
}

std::string proxy_host_name(const ProxyScheme& s) {
  if (s.kind == ProxyScheme::Kind::Socks5) return s.socks_addr.address().to_string();
  if (s.host_port.starts_with("[")) {
    // An IPv6 literal: its colons are not a port separator.
    auto close = s.host_port.find(']');
    return s.host_port.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  auto c = s.host_port.find(':');
  return s.host_port.substr(0, c);
}

void proxy_set_auth(ProxyScheme& s, std::string_view username, std::string_view password) {
  s.auth = ProxyAuth{std::string(username), std::string(password)};
}

}  // namespace jvq_common
