#include "jvq_common/webrtc/ice_servers.hpp"

#include <algorithm>
#include <optional>

#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/transport/proxy.hpp"

namespace jvq_common::webrtc {
namespace {

constexpr std::string_view kTarget = "jvq_common::webrtc";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string percent_decode_lossy(std::string_view in) {
  std::string raw;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && hex::digit_value(in[i + 1]) >= 0 &&
        hex::digit_value(in[i + 2]) >= 0) {
      raw.push_back(
          static_cast<char>(hex::digit_value(in[i + 1]) * 16 + hex::digit_value(in[i + 2])));
      i += 2;
    } else {
      raw.push_back(in[i]);
    }
  }
  return utf8::to_lossy(raw);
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

struct HostPort {
  std::string host;
  std::uint16_t port;
};

// An address as a warning shows it: user information ("user:pass@") can hold a TURN
// password, so only the part after it is written.
std::string shown(std::string_view address) {
  auto at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return "<redacted>" + std::string(address.substr(at));
}

// Host and port of an entry without an authority ("stun:host:port").
std::optional<HostPort> opaque_host_port(std::string_view opaque) {
  auto address = opaque.substr(0, opaque.find_first_of("?#"));
  if (address.empty()) return std::nullopt;
  if (address.starts_with('[')) {
    auto close = address.find(']', 1);
    if (close == std::string_view::npos) return std::nullopt;
    HostPort hp{std::string(address.substr(0, close + 1)), DEFAULT_ICE_PORT};
    auto rest = address.substr(close + 1);
    if (rest.size() >= 2 && rest[0] == ':')
      hp.port = parse_port(rest.substr(1)).value_or(DEFAULT_ICE_PORT);
    return hp;
  }
  auto colons = std::count(address.begin(), address.end(), ':');
  if (colons >= 2) {
    JVQ_WARN(kTarget, "Ignoring ICE server {}: bracket IPv6 literals as [addr]:port",
             shown(address));
    return std::nullopt;
  }
  auto sep = address.find(':');
  if (sep == std::string_view::npos || sep == 0)
    return HostPort{std::string(address), DEFAULT_ICE_PORT};
  auto port = parse_port(address.substr(sep + 1));
  if (!port) {
    JVQ_WARN(kTarget, "Ignoring ICE server {}: invalid port", shown(address));
    return std::nullopt;
  }
  return HostPort{std::string(address.substr(0, sep)), *port};
}

bool is_stun_scheme(std::string_view s) { return s == "stun" || s == "stuns"; }

}  // namespace

IceServer builtin_stun_server() {
  return {{"stun:stun.cloudflare.com:3478", "stun:stun.l.google.com:19302",
           "stun:stun1.l.google.com:3478", "stun:stun.nextcloud.com:443"},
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
    auto trimmed = utf8::trim_white_space(text.substr(start, end - start));
    start = end + 1;
    // As a URL parser takes its input: ASCII tab and line breaks are removed wherever they
    // are, C0 controls and spaces at either end are trimmed.
    std::string cleaned;
    for (char c : trimmed)
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    std::string_view piece = cleaned;
    while (!piece.empty() && static_cast<unsigned char>(piece.front()) <= 0x20)
      piece.remove_prefix(1);
    while (!piece.empty() && static_cast<unsigned char>(piece.back()) <= 0x20)
      piece.remove_suffix(1);

    // The scheme decides; a URL of any other scheme (or none) is no ICE server.
    auto colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    std::string scheme(piece.substr(0, colon));
    for (char& c : scheme)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!is_stun_scheme(scheme) && scheme != "turn" && scheme != "turns") continue;

    HostPort hp;
    std::string username, credential;
    if (piece.substr(colon + 1).starts_with("//")) {
      auto url = parse_proxy_url(piece);
      if (!url) continue;
      hp = {url->host.value_or(std::string()), url->port.value_or(DEFAULT_ICE_PORT)};
      username = percent_decode_lossy(url->username);
      credential = percent_decode_lossy(url->password);
    } else {
      auto found = opaque_host_port(piece.substr(colon + 1));
      if (!found) continue;
      hp = std::move(*found);
    }
    if (!is_stun_scheme(scheme) && (username.empty() || credential.empty())) {
      JVQ_WARN(kTarget,
               "Ignoring TURN server without credentials: {}:{}:{} (use {}://user:pass@host:port)",
               scheme, hp.host, hp.port, scheme);
      continue;
    }
    // TURN credentials never reach a log line, whoever formats them later.
    if (!username.empty()) log::add_redaction(username);
    if (!credential.empty()) log::add_redaction(credential);
    out.push_back({{scheme + ":" + hp.host + ":" + std::to_string(hp.port)}, username, credential});
    if (is_stun_scheme(scheme)) has_stun = true;
  }
  if (!has_stun) out.insert(out.begin(), builtin_stun_server());
  return out;
}

}  // namespace jvq_common::webrtc
