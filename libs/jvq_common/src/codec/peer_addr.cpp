#include "jvq_common/codec/peer_addr.hpp"

#include <arpa/inet.h>

#include <chrono>

namespace jvq_common {
namespace {

using u128 = unsigned __int128;

std::uint32_t wall_clock_micros() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  return us < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(us));
}

// Whether an IPv6 address is ::a.b.c.d or ::ffff:a.b.c.d (:: included), ::1 excepted.
bool carries_ipv4(const std::array<std::uint8_t, 16>& o) {
  for (int i = 0; i < 10; ++i)
    if (o[i] != 0) return false;
  if (!((o[10] == 0 && o[11] == 0) || (o[10] == 0xff && o[11] == 0xff))) return false;
  static constexpr std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 1};
  return o != loopback;
}

std::vector<std::uint8_t> encode_v4(const std::uint8_t* ip4, std::uint16_t port, std::uint32_t t) {
  std::uint64_t ip = std::uint64_t{ip4[0]} | std::uint64_t{ip4[1]} << 8 |
                     std::uint64_t{ip4[2]} << 16 | std::uint64_t{ip4[3]} << 24;
  u128 n = u128{port + (t & 0xffffu)} | u128{t} << 17 | u128{ip + t} << 49;
  std::vector<std::uint8_t> out;
  while (n != 0) {
    out.push_back(static_cast<std::uint8_t>(n & 0xff));
    n >>= 8;
  }
  return out;
}

}  // namespace

SocketAddr SocketAddr::v4(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
  SocketAddr a;
  for (int i = 0; i < 4; ++i) a.octets[i] = ip[i];
  a.port = port;
  return a;
}

SocketAddr SocketAddr::v6(const std::array<std::uint8_t, 16>& ip, std::uint16_t port) {
  SocketAddr a;
  a.is_v6 = true;
  a.octets = ip;
  a.port = port;
  return a;
}

std::string SocketAddr::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(is_v6 ? AF_INET6 : AF_INET, octets.data(), buf, sizeof buf);
  if (is_v6) return "[" + std::string(buf) + "]:" + std::to_string(port);
  return std::string(buf) + ":" + std::to_string(port);
}

std::vector<std::uint8_t> encode_peer_addr(const SocketAddr& addr) {
  return encode_peer_addr(addr, wall_clock_micros());
}

std::vector<std::uint8_t> encode_peer_addr(const SocketAddr& addr, std::uint32_t micros) {
  if (!addr.is_v6) return encode_v4(addr.octets.data(), addr.port, micros);
  if (carries_ipv4(addr.octets)) return encode_v4(addr.octets.data() + 12, addr.port, micros);
  std::vector<std::uint8_t> out(addr.octets.begin(), addr.octets.end());
  out.push_back(static_cast<std::uint8_t>(addr.port & 0xff));
  out.push_back(static_cast<std::uint8_t>(addr.port >> 8));
  return out;
}

SocketAddr decode_peer_addr(const std::uint8_t* data, std::size_t size) {
  if (size <= 16) {
    u128 n = 0;
    for (std::size_t i = size; i-- > 0;) n = n << 8 | data[i];
    auto t = static_cast<std::uint32_t>(n >> 17);
    auto ip = static_cast<std::uint32_t>(static_cast<std::uint32_t>(n >> 49) - t);
    auto port = static_cast<std::uint16_t>(static_cast<std::uint64_t>(n) - t);
    return SocketAddr::v4(
        {static_cast<std::uint8_t>(ip), static_cast<std::uint8_t>(ip >> 8),
         static_cast<std::uint8_t>(ip >> 16), static_cast<std::uint8_t>(ip >> 24)},
        port);
  }
  if (size == 18) {
    std::array<std::uint8_t, 16> ip{};
    for (int i = 0; i < 16; ++i) ip[i] = data[i];
    return SocketAddr::v6(ip, static_cast<std::uint16_t>(data[16] | data[17] << 8));
  }
  return SocketAddr::v6({}, 0);
}

}  // namespace jvq_common
