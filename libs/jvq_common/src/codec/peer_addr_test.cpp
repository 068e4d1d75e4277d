#include "jvq_common/codec/peer_addr.hpp"

#include <gtest/gtest.h>

using jvq_common::decode_peer_addr;
using jvq_common::encode_peer_addr;
using jvq_common::SocketAddr;
using Bytes = std::vector<std::uint8_t>;

namespace {

SocketAddr v6(std::initializer_list<std::uint8_t> tail, std::uint16_t port,
              std::initializer_list<std::uint8_t> head = {}) {
  std::array<std::uint8_t, 16> o{};
  std::size_t i = 0;
  for (auto b : head) o[i++] = b;
  i = 16 - tail.size();
  for (auto b : tail) o[i++] = b;
  return SocketAddr::v6(o, port);
}

}  // namespace

TEST(PeerAddr, WorkedExample) {
  auto addr = SocketAddr::v4({1, 2, 3, 4}, 5);
  Bytes want{0x7D, 0x56, 0xF0, 0xAC, 0x68, 0x24, 0xF2, 0xB0, 0x6E, 0x2C};
  EXPECT_EQ(encode_peer_addr(addr, 0x12345678u), want);
  EXPECT_EQ(decode_peer_addr(want), addr);
}

TEST(PeerAddr, RoundTrips) {
  struct Case {
    SocketAddr in;
    std::uint32_t t;
    std::size_t len;
    SocketAddr out;
  } cases[] = {
      // ip + t needs all 33 bits.
      {SocketAddr::v4({255, 255, 255, 255}, 65535), 0xffffffffu, 11,
       SocketAddr::v4({255, 255, 255, 255}, 65535)},
      {SocketAddr::v4({0, 0, 0, 0}, 0), 0, 0, SocketAddr::v4({0, 0, 0, 0}, 0)},
      {SocketAddr::v4({10, 0, 0, 1}, 21116), 0, 10, SocketAddr::v4({10, 0, 0, 1}, 21116)},
      // IPv4-mapped and the unspecified address travel in the IPv4 form.
      {v6({0xff, 0xff, 192, 0, 2, 1}, 80), 77, 10, SocketAddr::v4({192, 0, 2, 1}, 80)},
      {v6({}, 80), 0x1000u, 8, SocketAddr::v4({0, 0, 0, 0}, 80)},
      {v6({1, 2, 3, 4}, 9), 5, 10, SocketAddr::v4({1, 2, 3, 4}, 9)},
      {v6({1}, 80), 123, 18, v6({1}, 80)},
      {v6({0xff, 0x00, 1, 2, 3, 4}, 1), 9, 18, v6({0xff, 0x00, 1, 2, 3, 4}, 1)},
      {v6({1}, 443, {0x20, 0x01, 0x0d, 0xb8}), 9, 18, v6({1}, 443, {0x20, 0x01, 0x0d, 0xb8})},
  };
  for (const auto& c : cases) {
    auto bytes = encode_peer_addr(c.in, c.t);
    EXPECT_EQ(bytes.size(), c.len) << c.in.to_string();
    EXPECT_EQ(decode_peer_addr(bytes), c.out) << c.in.to_string();
  }
}

TEST(PeerAddr, Ipv6PortIsLittleEndian) {
  auto bytes = encode_peer_addr(v6({1}, 21118, {0x20, 0x01}));
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes[16], 0x7E);
  EXPECT_EQ(bytes[17], 0x52);
}

TEST(PeerAddr, OddLengthsDecode) {
  EXPECT_EQ(decode_peer_addr(Bytes{}), SocketAddr::v4({0, 0, 0, 0}, 0));
  // Short IPv4 forms read as if padded with zero bytes: N = 0x030201.
  EXPECT_EQ(decode_peer_addr(Bytes{1, 2, 3}), SocketAddr::v4({0xFF, 0xFF, 0xFF, 0xFF}, 0x200));
  EXPECT_EQ(decode_peer_addr(Bytes(17, 7)), v6({}, 0));
  EXPECT_EQ(decode_peer_addr(Bytes(19, 7)), v6({}, 0));
  EXPECT_EQ(decode_peer_addr(Bytes(16, 0xff)).is_v6, false);
}

TEST(PeerAddr, WallClockMixesIn) {
  auto addr = SocketAddr::v4({127, 0, 0, 1}, 21116);
  auto first = encode_peer_addr(addr);
  Bytes second = first;
  // The clock has microsecond resolution: a different value comes within microseconds.
  for (int i = 0; i < 100000 && second == first; ++i) second = encode_peer_addr(addr);
  EXPECT_NE(first, second);
  EXPECT_EQ(decode_peer_addr(first), addr);
  EXPECT_EQ(decode_peer_addr(second), addr);
}
