#include "jvq_common/webrtc/ice_servers.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "jvq_common/log.hpp"

namespace jvq_common::webrtc {
namespace {

constexpr std::string_view kTarget = "jvq_common::webrtc";

// What the URL parser yields for one piece.
struct ParsedUrl {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::string username;  // percent-decoded
  std::string password;  // percent-decoded
  std::string host;      // authority form: as written ("[...]" for IPv6)
  std::optional<std::uint16_t> port;
  std::string opaque;  // without authority: everything after "scheme:"
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Valid UTF-8 kept, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len != 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = cp << 6 | (c & 0x3F);
    }
    if (ok) {
      static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (!ok) {
      append_utf8(out, 0xFFFD);
      ++i;
      continue;
    }
    out.append(in.substr(i, len));
    i += len;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view in) {
  std::string raw;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() &&
        hex_value(in[i + 1]) >= 0 && hex_value(in[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      raw.push_back(in[i]);
    }
  }
  return utf8_lossy(raw);
}

// Percent-encodes C0 controls, DEL and non-ASCII bytes, as a URL keeps an opaque host.
std::string percent_encode_controls(std::string_view in) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The serialised IPv6 host: lower-case hex pieces, the first longest run of two or
// more zero pieces written as "::".
std::string serialize_ipv6(const std::array<std::uint8_t, 16>& a) {
  std::uint16_t pieces[8];
  for (int i = 0; i < 8; ++i) pieces[i] = static_cast<std::uint16_t>(a[2 * i] << 8 | a[2 * i + 1]);
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, pieces[i], 16);
    out.append(buf, end);
    if (i < 7) out.push_back(':');
  }
  return out + "]";
}

bool is_forbidden_host_char(char c) {
  static constexpr std::string_view kForbidden = " #/:<>?@[\\]^|";
  return c == '\0' || kForbidden.find(c) != std::string_view::npos;
}

// Reads one piece the way a browser's URL parser reads a URL of a scheme it has no
// special rules for: a scheme, then either "//" and an authority, or an opaque path.
std::optional<ParsedUrl> parse_url(std::string_view piece) {
  std::string input;
  for (char c : piece)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  std::string_view s = input;

  ParsedUrl url;
  auto colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(s[0])) return std::nullopt;
  for (char c : s.substr(0, colon)) {
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.'))
      return std::nullopt;
    url.scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  s.remove_prefix(colon + 1);
  if (!s.starts_with("//")) {
    url.opaque = std::string(s);
    return url;
  }
  s.remove_prefix(2);
  url.has_authority = true;
  auto authority = s.substr(0, s.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    auto userinfo = authority.substr(0, at);
    auto sep = userinfo.find(':');
    url.username = percent_decode_lossy(userinfo.substr(0, sep));
    if (sep != std::string_view::npos) url.password = percent_decode_lossy(userinfo.substr(sep + 1));
    authority.remove_prefix(at + 1);
  }
  std::string_view port_text;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string literal(authority.substr(1, close - 1));
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET6, literal.c_str(), bytes.data()) != 1) return std::nullopt;
    url.host = serialize_ipv6(bytes);
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port_text = rest.substr(1);
    }
  } else {
    auto sep = authority.find(':');
    auto host = authority.substr(0, sep);
    for (char c : host)
      if (is_forbidden_host_char(c)) return std::nullopt;
    url.host = percent_encode_controls(host);
    if (sep != std::string_view::npos) port_text = authority.substr(sep + 1);
  }
  if (!port_text.empty()) {
    std::uint32_t port = 0;
    for (char c : port_text) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      if (port > 65535) return std::nullopt;
    }
    url.port = static_cast<std::uint16_t>(port);
  }
  // A host is needed once credentials or a port are given.
  if (url.host.empty() && (url.port || !url.username.empty() || !url.password.empty()))
    return std::nullopt;
  return url;
}

// A decimal port with an optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

std::string_view trim_unicode_space(std::string_view s) {
  // ASCII white space plus the multi-byte white space characters of Unicode.
  static constexpr std::string_view kMulti[] = {
      "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
      "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
      "\u202F", "\u205F", "\u3000"};
  auto ascii = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (bool changed = true; changed && !s.empty();) {
    changed = false;
    if (ascii(s.front())) {
      s.remove_prefix(1);
      changed = true;
    }
    if (!s.empty() && ascii(s.back())) {
      s.remove_suffix(1);
      changed = true;
    }
    for (auto m : kMulti) {
      if (s.starts_with(m)) {
        s.remove_prefix(m.size());
        changed = true;
      }
      if (s.ends_with(m)) {
        s.remove_suffix(m.size());
        changed = true;
      }
    }
  }
  return s;
}

struct HostPort {
  std::string host;
  std::uint16_t port;
};

// Host and port of an entry without an authority ("stun:host:port").
std::optional<HostPort> opaque_host_port(std::string_view opaque) {
  auto address = opaque.substr(0, opaque.find_first_of("?#"));
  if (address.empty()) return std::nullopt;
  if (address.starts_with('[')) {
    auto close = address.find(']', 1);
    if (close == std::string_view::npos) return std::nullopt;
    HostPort hp{std::string(address.substr(0, close + 1)), DEFAULT_ICE_PORT};
    auto rest = address.substr(close + 1);
    if (rest.size() >= 2 && rest[0] == ':') hp.port = parse_port(rest.substr(1)).value_or(DEFAULT_ICE_PORT);
    return hp;
  }
  auto colons = std::count(address.begin(), address.end(), ':');
  if (colons >= 2) {
    JVQ_WARN(kTarget, "Ignoring ICE server {}: bracket IPv6 literals as [addr]:port", address);
    return std::nullopt;
  }
  auto sep = address.find(':');
  if (sep == std::string_view::npos || sep == 0) return HostPort{std::string(address), DEFAULT_ICE_PORT};
  auto port = parse_port(address.substr(sep + 1));
  if (!port) {
    JVQ_WARN(kTarget, "Ignoring ICE server {}: invalid port", address);
    return std::nullopt;
  }
  return HostPort{std::string(address.substr(0, sep)), *port};
}

bool is_stun_scheme(std::string_view s) { return s == "stun" || s == "stuns"; }

}  // namespace

IceServer builtin_stun_server() {
  return {{"stun:stun.l.google.com:19302", "stun:stun1.l.google.com:19302",
           "stun:stun.cloudflare.com:3478", "stun:stun.nextcloud.com:443"},
          {},
          {}};
}

std::vector<IceServer> load_ice_servers(std::string_view text) {
  std::vector<IceServer> out;
  bool has_stun = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = trim_unicode_space(text.substr(start, end - start));
    start = end + 1;

    auto url = parse_url(piece);
    if (!url) continue;
    if (!is_stun_scheme(url->scheme) && url->scheme != "turn" && url->scheme != "turns") continue;
    HostPort hp;
    if (url->has_authority) {
      hp = {url->host, url->port.value_or(DEFAULT_ICE_PORT)};
    } else {
      auto found = opaque_host_port(url->opaque);
      if (!found) continue;
      hp = std::move(*found);
    }
    if (!is_stun_scheme(url->scheme) && (url->username.empty() || url->password.empty())) {
      JVQ_WARN(kTarget, "Ignoring TURN server without credentials: {}:{}:{} (use {}://user:pass@host:port)",
               url->scheme, hp.host, hp.port, url->scheme);
      continue;
    }
    out.push_back({{url->scheme + ":" + hp.host + ":" + std::to_string(hp.port)},
                   url->username,
                   url->password});
    if (is_stun_scheme(url->scheme)) has_stun = true;
  }
  if (!has_stun) out.insert(out.begin(), builtin_stun_server());
  return out;
}

}  // namespace jvq_common::webrtc
