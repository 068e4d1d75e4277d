#pragma once
// The byte form in which rendezvous messages carry socket addresses. The rendezvous
// server and the devices read the same bytes, so the layout is fixed bit for bit.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace jvq_common {

// An IPv4 or IPv6 socket address. Flow information and scope are not carried by the
// byte form, so they are not kept here either.
struct SocketAddr {
  bool is_v6 = false;
  std::array<std::uint8_t, 16> octets{};  // IPv4 uses the first four, network order
  std::uint16_t port = 0;

  static SocketAddr v4(std::array<std::uint8_t, 4> ip, std::uint16_t port);
  static SocketAddr v6(const std::array<std::uint8_t, 16>& ip, std::uint16_t port);
  // "a.b.c.d:port" or "[v6]:port".
  std::string to_string() const;
  bool operator==(const SocketAddr&) const = default;
};

// IPv4 addresses (and IPv4-compatible or -mapped IPv6 ones) are mixed with the wall
// clock, so two encodings of one address differ; other IPv6 addresses take 18 bytes.
std::vector<std::uint8_t> encode_peer_addr(const SocketAddr& addr);
// The same with the time value given: whole microseconds since the epoch modulo 2^32.
std::vector<std::uint8_t> encode_peer_addr(const SocketAddr& addr, std::uint32_t micros);

// Never fails: a length that fits neither form gives [::]:0.
SocketAddr decode_peer_addr(const std::uint8_t* data, std::size_t size);
inline SocketAddr decode_peer_addr(const std::vector<std::uint8_t>& bytes) {
  return decode_peer_addr(bytes.data(), bytes.size());
}

}  // namespace jvq_common
