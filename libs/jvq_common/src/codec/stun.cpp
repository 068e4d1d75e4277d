#include "jvq_common/codec/stun.hpp"

#include <sodium.h>

namespace jvq_common::stun {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{get16(b, at)} << 16 | get16(b, at + 2);
}

constexpr std::uint8_t kFamilyV4 = 0x01;
constexpr std::uint8_t kFamilyV6 = 0x02;

// Cookie then transaction ID: what an IPv6 address is XOR-ed with.
std::array<std::uint8_t, 16> xor_pad(const TransactionId& id) {
  std::array<std::uint8_t, 16> pad{0x21, 0x12, 0xA4, 0x42};
  std::copy(id.begin(), id.end(), pad.begin() + 4);
  return pad;
}

}  // namespace

const Attribute* Message::find(std::uint16_t type) const {
  for (const auto& a : attributes)
    if (a.type == type) return &a;
  return nullptr;
}

std::uint16_t message_type(std::uint16_t method, MessageClass cls) {
  const auto c = static_cast<std::uint16_t>(cls);
  return static_cast<std::uint16_t>((method & 0x000F) | ((method & 0x0070) << 1) |
                                    ((method & 0x0F80) << 2) | ((c & 1) << 4) | ((c & 2) << 7));
}

std::vector<std::uint8_t> Message::encode() const {
  std::vector<std::uint8_t> out;
  put16(out, message_type(method, cls));
  put16(out, 0);  // length, filled in below
  put32(out, kMagicCookie);
  out.insert(out.end(), transaction_id.begin(), transaction_id.end());
  for (const auto& a : attributes) {
    put16(out, a.type);
    put16(out, static_cast<std::uint16_t>(a.value.size()));
    out.insert(out.end(), a.value.begin(), a.value.end());
    out.resize(out.size() + (4 - a.value.size() % 4) % 4, 0);
  }
  const std::size_t len = out.size() - kHeaderLen;
  out[2] = static_cast<std::uint8_t>(len >> 8);
  out[3] = static_cast<std::uint8_t>(len);
  return out;
}

bool is_stun(std::span<const std::uint8_t> b) {
  return b.size() >= kHeaderLen && (b[0] & 0xC0) == 0 && get32(b, 4) == kMagicCookie;
}

Result<Message> decode(std::span<const std::uint8_t> b) {
  if (!is_stun(b)) return fail(ErrorKind::InvalidData, "not a STUN message");
  const std::size_t len = get16(b, 2);
  if (len % 4 != 0 || kHeaderLen + len != b.size())
    return fail(ErrorKind::InvalidData, "STUN message length does not match the datagram");
  Message m;
  const std::uint16_t type = get16(b, 0);
  m.method =
      static_cast<std::uint16_t>((type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2));
  m.cls = static_cast<MessageClass>(((type >> 4) & 1) | ((type >> 7) & 2));
  std::copy(b.begin() + 8, b.begin() + kHeaderLen, m.transaction_id.begin());
  std::size_t at = kHeaderLen;
  while (at < b.size()) {
    if (b.size() - at < 4) return fail(ErrorKind::InvalidData, "truncated STUN attribute");
    const std::uint16_t t = get16(b, at);
    const std::size_t vlen = get16(b, at + 2);
    const std::size_t padded = (vlen + 3) / 4 * 4;
    if (b.size() - at - 4 < padded) return fail(ErrorKind::InvalidData, "truncated STUN attribute");
    m.attributes.push_back({t, {b.begin() + at + 4, b.begin() + at + 4 + vlen}});
    at += 4 + padded;
  }
  return m;
}

TransactionId random_transaction_id() {
  TransactionId id;
  randombytes_buf(id.data(), id.size());
  return id;
}

Message binding_request(const TransactionId& id, std::string_view software) {
  Message m{kMethodBinding, MessageClass::Request, id, {}};
  if (!software.empty())
    m.attributes.push_back({attr::kSoftware, {software.begin(), software.end()}});
  return m;
}

std::vector<std::uint8_t> encode_address(const Endpoint& ep, bool xored, const TransactionId& id) {
  std::vector<std::uint8_t> out{0, ep.address().is_v6() ? kFamilyV6 : kFamilyV4};
  const std::uint16_t port =
      xored ? static_cast<std::uint16_t>(ep.port() ^ (kMagicCookie >> 16)) : ep.port();
  put16(out, port);
  const auto pad = xor_pad(id);
  if (ep.address().is_v6()) {
    auto bytes = ep.address().to_v6().to_bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out.push_back(xored ? bytes[i] ^ pad[i] : bytes[i]);
  } else {
    auto bytes = ep.address().to_v4().to_bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i)
      out.push_back(xored ? bytes[i] ^ pad[i] : bytes[i]);
  }
  return out;
}

Result<Endpoint> decode_address(std::span<const std::uint8_t> v, bool xored,
                                const TransactionId& id) {
  if (v.size() < 4) return fail(ErrorKind::InvalidData, "truncated STUN address");
  const std::uint8_t family = v[1];
  std::uint16_t port = get16(v, 2);
  if (xored) port = static_cast<std::uint16_t>(port ^ (kMagicCookie >> 16));
  const auto pad = xor_pad(id);
  if (family == kFamilyV4 && v.size() == 8) {
    boost::asio::ip::address_v4::bytes_type a;
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = xored ? v[4 + i] ^ pad[i] : v[4 + i];
    return Endpoint(boost::asio::ip::address_v4(a), port);
  }
  if (family == kFamilyV6 && v.size() == 20) {
    boost::asio::ip::address_v6::bytes_type a;
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = xored ? v[4 + i] ^ pad[i] : v[4 + i];
    return Endpoint(boost::asio::ip::address_v6(a), port);
  }
  return fail(ErrorKind::InvalidData, "unsupported STUN address family");
}

Result<Endpoint> mapped_address(const Message& m) {
  if (const Attribute* a = m.find(attr::kXorMappedAddress))
    return decode_address(a->value, true, m.transaction_id);
  if (const Attribute* a = m.find(attr::kMappedAddress))
    return decode_address(a->value, false, m.transaction_id);
  return fail(ErrorKind::InvalidData, "STUN response without a mapped address");
}

Result<ErrorCode> error_code(const Message& m) {
  const Attribute* a = m.find(attr::kErrorCode);
  if (!a || a->value.size() < 4)
    return fail(ErrorKind::InvalidData, "STUN error response without an error code");
  ErrorCode e;
  e.code = (a->value[2] & 0x07) * 100 + a->value[3];
  e.reason.assign(a->value.begin() + 4, a->value.end());
  return e;
}

}  // namespace jvq_common::stun
