#pragma once
// SCTP parameters (INIT, INIT ACK, HEARTBEAT, RE-CONFIG) and error causes (ABORT,
// ERROR): records, parse dispatch, serialisation and display texts.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "chansctp/error.hpp"
#include "util.hpp"

namespace chansctp {

// A chunk type code as it appears in parameters and chunk headers.
struct ChunkType {
  std::uint8_t value = 0;
  static constexpr std::uint8_t kPayloadData = 0, kInit = 1, kInitAck = 2, kSack = 3,
                                kHeartbeat = 4, kHeartbeatAck = 5, kAbort = 6, kShutdown = 7,
                                kShutdownAck = 8, kError = 9, kCookieEcho = 10, kCookieAck = 11,
                                kEcne = 12, kCwr = 13, kShutdownComplete = 14, kReconfig = 130,
                                kForwardTsn = 192;
  bool operator==(const ChunkType&) const = default;
  std::string display() const;
  std::string debug() const;
};

// Parameter type codes the association knows by name.
namespace param_type {
constexpr std::uint16_t kHeartbeatInfo = 1, kIpv4Addr = 5, kIpv6Addr = 6, kStateCookie = 7,
                        kUnrecognizedParam = 8, kCookiePreservative = 9, kHostNameAddr = 11,
                        kSupportedAddrTypes = 12, kOutSsnResetReq = 13, kIncSsnResetReq = 14,
                        kSsnTsnResetReq = 15, kReconfigResp = 16, kAddOutStreamsReq = 17,
                        kAddIncStreamsReq = 18, kRandom = 0x8002, kChunkList = 0x8003,
                        kReqHmacAlgo = 0x8004, kPadding = 0x8005, kSupportedExt = 0x8008,
                        kForwardTsnSupp = 0xC000, kAddIpAddr = 0xC001, kDelIpAddr = 0xC002,
                        kErrClauseInd = 0xC003, kSetPriAddr = 0xC004, kSuccessInd = 0xC005,
                        kAdaptLayerInd = 0xC006;
// Whether the code is one of the names above.
bool known(std::uint16_t code);
std::string display(std::uint16_t code);
}  // namespace param_type

enum class HmacAlgorithm : std::uint8_t {
  HmacResv1 = 0,
  HmacSha128 = 1,
  HmacResv2 = 2,
  HmacSha256 = 3,
  Unknown = 4
};
std::string display(HmacAlgorithm a);

enum class ReconfigResult : std::uint8_t {
  SuccessNop = 0,
  SuccessPerformed = 1,
  Denied = 2,
  ErrorWrongSsn = 3,
  ErrorRequestAlreadyInProgress = 4,
  ErrorBadSequenceNumber = 5,
  InProgress = 6,
  Unknown = 7,
};
std::string display(ReconfigResult r);

struct ParamHeader {
  std::uint16_t typ = 0;
  std::uint16_t value_length = 0;
  [[nodiscard]] static SctpResult<ParamHeader> unmarshal(std::span<const std::uint8_t> raw);
};

struct Param;

struct ParamHeartbeatInfo {
  Bytes heartbeat_information;
};
struct ParamStateCookie {
  Bytes cookie;
};
struct ParamOutgoingResetRequest {
  std::uint32_t reconfig_request_sequence_number = 0;
  std::uint32_t reconfig_response_sequence_number = 0;
  std::uint32_t sender_last_tsn = 0;
  std::vector<std::uint16_t> stream_identifiers;
};
struct ParamReconfigResponse {
  std::uint32_t reconfig_response_sequence_number = 0;
  ReconfigResult result = ReconfigResult::SuccessNop;
};
struct ParamRandom {
  Bytes random_data;
};
struct ParamChunkList {
  std::vector<ChunkType> chunk_types;
};
struct ParamRequestedHmacAlgorithm {
  std::vector<HmacAlgorithm> available_algorithms;
};
struct ParamSupportedExtensions {
  std::vector<ChunkType> chunk_types;
};
struct ParamForwardTsnSupported {};
struct ParamUnknown {
  std::uint16_t typ = 0;
  Bytes value;
};
// Wraps a parameter this side reports back as unrecognised. Records are immutable once
// built, so sharing the inner one is a copy.
struct ParamUnrecognized {
  std::shared_ptr<const Param> param;
};

using ParamVariant = std::variant<ParamHeartbeatInfo, ParamStateCookie, ParamOutgoingResetRequest,
                                  ParamReconfigResponse, ParamRandom, ParamChunkList,
                                  ParamRequestedHmacAlgorithm, ParamSupportedExtensions,
                                  ParamForwardTsnSupported, ParamUnknown, ParamUnrecognized>;

struct Param : ParamVariant {
  using ParamVariant::ParamVariant;

  std::uint16_t type_code() const;
  std::size_t value_length() const;
  ParamHeader header() const { return {type_code(), static_cast<std::uint16_t>(value_length())}; }
  // Appends type, length and value (no padding); returns the buffer's new length.
  [[nodiscard]] SctpResult<std::size_t> marshal_to(std::vector<std::uint8_t>& buf) const;
  [[nodiscard]] SctpResult<std::vector<std::uint8_t>> marshal() const;
  std::string display() const;
  std::string debug() const;
  template <class T>
  const T* as() const {
    return std::get_if<T>(this);
  }
};

// Parses one parameter from bytes that start at its first byte and end at the end of
// the containing chunk's value.
[[nodiscard]] SctpResult<Param> build_param(const Bytes& raw);

struct ErrorCause {
  std::uint16_t code = 0;
  Bytes raw;  // cause-specific body
  static constexpr std::uint16_t kInvalidStreamIdentifier = 1, kUnrecognizedChunkType = 6,
                                 kNoUserData = 9, kProtocolViolation = 13;

  std::size_t length() const { return 4 + raw.size(); }
  [[nodiscard]] static SctpResult<ErrorCause> unmarshal(const Bytes& raw);
  void marshal_to(std::vector<std::uint8_t>& buf) const;
  std::string display() const;  // the code's name
  static std::string code_display(std::uint16_t code);
};

}  // namespace chansctp
