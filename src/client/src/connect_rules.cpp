#include "client/connect_rules.hpp"

#include <algorithm>

namespace client {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool inner_label(std::string_view l) {
  if (l.empty() || l.size() > 63) return false;
  auto alnum = [](char c) { return ascii_letter(c) || ascii_digit(c); };
  if (!alnum(l.front()) || !alnum(l.back())) return false;
  return std::all_of(l.begin(), l.end(), [&](char c) { return alnum(c) || c == '-'; });
}

bool last_label(std::string_view l) {
  if (l.size() < 2 || l.size() > 63) return false;
  if (!ascii_letter(l.front()) || !ascii_letter(l.back())) return false;
  return std::all_of(l.begin(), l.end(), [](char c) { return ascii_letter(c) || c == '-'; });
}

constexpr std::int32_t kAsymmetric = 1;
constexpr std::int32_t kSymmetric = 2;

}  // namespace

bool is_domain_address(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const auto port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ascii_digit))
    return false;
  auto host = text.substr(0, colon);
  const auto dot = host.rfind('.');
  if (dot == std::string_view::npos || !last_label(host.substr(dot + 1))) return false;
  host = host.substr(0, dot);
  while (true) {
    const auto d = host.find('.');
    if (!inner_label(host.substr(0, d))) return false;
    if (d == std::string_view::npos) return true;
    host.remove_prefix(d + 1);
  }
}

std::uint64_t connect_timeout_ms(const ConnectTimeoutInputs& in) {
  constexpr std::uint64_t kShort = 1000, kLong = 18000;
  if (in.is_local || in.peer_nat == kSymmetric) return kShort;
  if (in.relay_server_empty) return kLong;
  std::uint64_t t = 0;
  if (in.peer_nat == kAsymmetric) {
    if (in.my_nat == kAsymmetric) {
      if (in.direct_failures <= 0) return kLong;
      t = in.punch_ms * 6;
    } else if (in.my_nat == kSymmetric) {
      return kShort;
    }
  }
  if (t == 0) t = in.punch_ms * (in.direct_failures > 0 ? 3 : 6);
  return std::max(t, kShort);
}

bool is_tunnel_address(const boost::asio::ip::address& a) {
  if (!a.is_v4()) return false;
  const auto b = a.to_v4().to_bytes();
  return b[0] == 198 && (b[1] == 18 || b[1] == 19);
}

}  // namespace client
