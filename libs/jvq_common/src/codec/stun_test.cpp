#include "jvq_common/codec/stun.hpp"

#include <gtest/gtest.h>

namespace jvq_common::stun {
namespace {

std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < h.size();) {
    if (h[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(nib(h[i]) << 4 | nib(h[i + 1])));
    i += 2;
  }
  return out;
}

// RFC 5769, sample responses 2.2 (IPv4) and 2.3 (IPv6).
const auto kV4Response =
    hex("0101003c 2112a442 b7e7a701bc34d686fa87dfae 8022000b 74657374 20766563 746f7220 "
        "00200008 0001a147 e112a643 00080014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7 "
        "80280004 c07d4c96");
const auto kV6Response =
    hex("01010048 2112a442 b7e7a701bc34d686fa87dfae 8022000b 74657374 20766563 746f7220 "
        "00200014 0002a147 0113a9fa a5d3f179 bc25f4b5 bed2b9d9 00080014 a382954e 4be67bf1 "
        "1784c97c 8292c275 bfe3ed41 80280004 c8fb0b4c");

TEST(Stun, PublishedResponsesDecode) {
  struct Case {
    const std::vector<std::uint8_t>* bytes;
    const char* address;
  } cases[] = {{&kV4Response, "192.0.2.1"}, {&kV6Response, "2001:db8:1234:5678:11:2233:4455:6677"}};
  for (const auto& c : cases) {
    auto m = decode(*c.bytes);
    ASSERT_TRUE(m) << m.error().message;
    EXPECT_EQ(m->method, kMethodBinding);
    EXPECT_EQ(m->cls, MessageClass::SuccessResponse);
    ASSERT_TRUE(m->find(attr::kSoftware));
    EXPECT_EQ(
        std::string(m->find(attr::kSoftware)->value.begin(), m->find(attr::kSoftware)->value.end()),
        "test vector");
    auto ep = mapped_address(*m);
    ASSERT_TRUE(ep) << ep.error().message;
    EXPECT_EQ(ep->address().to_string(), c.address);
    EXPECT_EQ(ep->port(), 32853);
    // Everything is kept, so encoding gives the same bytes back (padding is zero here
    // where the vector has a blank, hence the comparison without kSoftware's pad).
    auto again = m->encode();
    ASSERT_EQ(again.size(), c.bytes->size());
    again[35] = (*c.bytes)[35];
    EXPECT_EQ(again, *c.bytes);
  }
}

TEST(Stun, BindingRequestAndClassBits) {
  const TransactionId id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto bytes = binding_request(id, "quillon").encode();
  EXPECT_EQ(bytes, hex("0001000c 2112a442 0102030405060708090a0b0c 80220007 7175696c 6c6f6e00"));
  EXPECT_EQ(message_type(kMethodBinding, MessageClass::SuccessResponse), 0x0101);
  EXPECT_EQ(message_type(kMethodBinding, MessageClass::ErrorResponse), 0x0111);
  EXPECT_EQ(message_type(kMethodBinding, MessageClass::Indication), 0x0011);
  EXPECT_EQ(message_type(0xFFF, MessageClass::Request), 0x3EEF);
  Message odd{0xABC, MessageClass::ErrorResponse, id, {}};
  EXPECT_EQ(decode(odd.encode()), odd);
}

TEST(Stun, AddressesRoundTrip) {
  const auto id = random_transaction_id();
  for (const char* a : {"2001:db8::1", "10.1.2.3", "::ffff:10.1.2.3"}) {
    Endpoint ep(boost::asio::ip::make_address(a), 54321);
    for (bool xored : {true, false}) {
      auto back = decode_address(encode_address(ep, xored, id), xored, id);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, ep) << a;
    }
  }
}

TEST(Stun, MalformedInputIsRefused) {
  auto good = kV6Response;
  std::vector<std::vector<std::uint8_t>> bad;
  bad.emplace_back(good.begin(), good.begin() + 19);  // short header
  auto cookie = good;
  cookie[4] ^= 1;
  bad.push_back(cookie);
  auto top = good;
  top[0] |= 0x80;
  bad.push_back(top);
  auto longer = good;
  longer.push_back(0);
  bad.push_back(longer);  // length disagrees with the datagram
  auto attr_overrun = good;
  attr_overrun[22] = 0x00;
  attr_overrun[23] = 0xFF;  // kSoftware claims more than is there
  bad.push_back(attr_overrun);
  auto odd_len = good;
  odd_len[3] = 0x47;
  odd_len.pop_back();
  bad.push_back(odd_len);
  for (const auto& b : bad) EXPECT_FALSE(decode(b));

  Message no_addr{kMethodBinding, MessageClass::SuccessResponse, random_transaction_id(), {}};
  EXPECT_FALSE(mapped_address(no_addr));
  EXPECT_FALSE(decode_address(hex("0003 0000 01020304"), false, no_addr.transaction_id));
  EXPECT_FALSE(decode_address(hex("0001 0000 010203"), false, no_addr.transaction_id));
}

TEST(Stun, ErrorCode) {
  Message m{kMethodBinding,
            MessageClass::ErrorResponse,
            random_transaction_id(),
            {{attr::kErrorCode, {0, 0, 4, 20, 'U', 'n', 'k'}}}};
  auto e = error_code(m);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, 420);
  EXPECT_EQ(e->reason, "Unk");
}

}  // namespace
}  // namespace jvq_common::stun
