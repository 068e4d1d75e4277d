#pragma once
// STUN messages (RFC 5389): the 20-byte header with the magic cookie and transaction
// ID, type-length-value attributes padded to four bytes, and the address attributes.
// Attributes the codec does not interpret are kept as raw values.
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common::stun {

inline constexpr std::uint32_t kMagicCookie = 0x2112A442;
inline constexpr std::size_t kHeaderLen = 20;

using TransactionId = std::array<std::uint8_t, 12>;
using Endpoint = boost::asio::ip::udp::endpoint;

enum class MessageClass : std::uint8_t {
  Request = 0,
  Indication = 1,
  SuccessResponse = 2,
  ErrorResponse = 3
};

inline constexpr std::uint16_t kMethodBinding = 0x001;

namespace attr {
inline constexpr std::uint16_t kMappedAddress = 0x0001;
inline constexpr std::uint16_t kUsername = 0x0006;
inline constexpr std::uint16_t kMessageIntegrity = 0x0008;
inline constexpr std::uint16_t kErrorCode = 0x0009;
inline constexpr std::uint16_t kUnknownAttributes = 0x000A;
inline constexpr std::uint16_t kRealm = 0x0014;
inline constexpr std::uint16_t kNonce = 0x0015;
inline constexpr std::uint16_t kXorMappedAddress = 0x0020;
inline constexpr std::uint16_t kSoftware = 0x8022;
inline constexpr std::uint16_t kFingerprint = 0x8028;
}  // namespace attr

struct Attribute {
  std::uint16_t type = 0;
  std::vector<std::uint8_t> value;  // without padding
  bool operator==(const Attribute&) const = default;
};

struct Message {
  std::uint16_t method = kMethodBinding;  // 12 bits
  MessageClass cls = MessageClass::Request;
  TransactionId transaction_id{};
  std::vector<Attribute> attributes;

  // The first attribute of the type, if any.
  const Attribute* find(std::uint16_t type) const;
  std::vector<std::uint8_t> encode() const;
  bool operator==(const Message&) const = default;
};

// The 16-bit message type of a method and class (the class bits are interleaved).
std::uint16_t message_type(std::uint16_t method, MessageClass cls);

// Whether the bytes begin like a STUN message of RFC 5389 (top bits clear, cookie).
bool is_stun(std::span<const std::uint8_t> bytes);
// The whole datagram as one message: header, a length that matches and is a multiple
// of four, and attributes that fit.
[[nodiscard]] Result<Message> decode(std::span<const std::uint8_t> bytes);

TransactionId random_transaction_id();

// A Binding request with a kSoftware attribute (none when `software` is empty).
Message binding_request(const TransactionId& id, std::string_view software);

// Address attribute values, XOR-ed (XOR-MAPPED-ADDRESS) or plain (MAPPED-ADDRESS).
std::vector<std::uint8_t> encode_address(const Endpoint& ep, bool xored, const TransactionId& id);
[[nodiscard]] Result<Endpoint> decode_address(std::span<const std::uint8_t> value, bool xored,
                                              const TransactionId& id);

// The reflexive address of a response: XOR-MAPPED-ADDRESS, else MAPPED-ADDRESS.
[[nodiscard]] Result<Endpoint> mapped_address(const Message& m);

// ERROR-CODE of an error response: code (300..699) and reason phrase.
struct ErrorCode {
  int code = 0;
  std::string reason;
};
[[nodiscard]] Result<ErrorCode> error_code(const Message& m);

}  // namespace jvq_common::stun
