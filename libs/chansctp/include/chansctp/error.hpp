#pragma once
// The one error enumeration of the SCTP association. Every fallible operation returns
// its result or one SctpError; display texts are the messages peers and logs show.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace chansctp {

// X(name, message); the three values that carry data have their text built in
// SctpError::message().
#define CHANSCTP_ERRORS(X)                                                                    \
  X(ErrChunkHeaderTooSmall, "raw is too small for a SCTP chunk")                              \
  X(ErrChunkHeaderNotEnoughSpace,                                                             \
    "not enough data left in SCTP packet to satisfy requested length")                        \
  X(ErrChunkHeaderPaddingNonZero, "chunk PADDING is non-zero at offset")                      \
  X(ErrChunkHeaderInvalidLength, "chunk has invalid length")                                  \
  X(ErrChunkTypeNotAbort, "ChunkType is not of type ABORT")                                   \
  X(ErrBuildAbortChunkFailed, "failed build Abort Chunk")                                     \
  X(ErrChunkTypeNotCookieAck, "ChunkType is not of type COOKIEACK")                           \
  X(ErrChunkTypeNotCookieEcho, "ChunkType is not of type COOKIEECHO")                         \
  X(ErrChunkTypeNotCtError, "ChunkType is not of type ctError")                               \
  X(ErrBuildErrorChunkFailed, "failed build Error Chunk")                                     \
  X(ErrMarshalStreamFailed, "failed to marshal stream")                                       \
  X(ErrChunkTooShort, "chunk too short")                                                      \
  X(ErrChunkTypeNotForwardTsn, "ChunkType is not of type ForwardTsn")                         \
  X(ErrChunkTypeNotHeartbeat, "ChunkType is not of type HEARTBEAT")                           \
  X(ErrChunkTypeNotHeartbeatAck, "ChunkType is not of type HEARTBEATACK")                     \
  X(ErrHeartbeatNotLongEnoughInfo, "heartbeat is not long enough to contain Heartbeat Info")  \
  X(ErrParseParamTypeFailed, "failed to parse param type")                                    \
  X(ErrHeartbeatParam, "heartbeat should only have HEARTBEAT param")                          \
  X(ErrHeartbeatChunkUnmarshal, "failed unmarshalling param in Heartbeat Chunk")              \
  X(ErrUnimplemented, "unimplemented")                                                        \
  X(ErrHeartbeatAckParams, "heartbeat Ack must have one param")                               \
  X(ErrHeartbeatAckNotHeartbeatInfo,                                                          \
    "heartbeat Ack must have one param, and it should be a HeartbeatInfo")                    \
  X(ErrHeartbeatAckMarshalParam, "unable to marshal parameter for Heartbeat Ack")             \
  X(ErrErrorCauseTooSmall, "raw is too small for error cause")                                \
  X(ErrParamTypeUnhandled, "")                                                                \
  X(ErrParamTypeUnexpected, "unexpected ParamType")                                           \
  X(ErrParamHeaderTooShort, "param header too short")                                         \
  X(ErrParamHeaderSelfReportedLengthShorter,                                                  \
    "param self reported length is shorter than header length")                               \
  X(ErrParamHeaderSelfReportedLengthLonger,                                                   \
    "param self reported length is longer than header length")                                \
  X(ErrParamHeaderParseFailed, "failed to parse param type")                                  \
  X(ErrParamPacketTooShort, "packet to short")                                                \
  X(ErrSsnResetRequestParamTooShort, "outgoing SSN reset request parameter too short")        \
  X(ErrReconfigRespParamTooShort, "reconfig response parameter too short")                    \
  X(ErrInvalidAlgorithmType, "invalid algorithm type")                                        \
  X(ErrInitChunkParseParamTypeFailed, "failed to parse param type")                           \
  X(ErrInitChunkUnmarshalParam, "failed unmarshalling param in Init Chunk")                   \
  X(ErrInitAckMarshalParam, "unable to marshal parameter for INIT/INITACK")                   \
  X(ErrChunkTypeNotTypeInit, "ChunkType is not of type INIT")                                 \
  X(ErrChunkValueNotLongEnough, "chunk Value isn't long enough for mandatory parameters exp") \
  X(ErrChunkTypeInitFlagZero, "ChunkType of type INIT flags must be all 0")                   \
  X(ErrChunkTypeInitUnmarshalFailed, "failed to unmarshal INIT body")                         \
  X(ErrChunkTypeInitMarshalFailed, "failed marshaling INIT common data")                      \
  X(ErrChunkTypeInitInitiateTagZero, "ChunkType of type INIT ACK InitiateTag must not be 0")  \
  X(ErrInitInboundStreamRequestZero, "INIT ACK inbound stream request must be > 0")           \
  X(ErrInitOutboundStreamRequestZero, "INIT ACK outbound stream request must be > 0")         \
  X(ErrInitAdvertisedReceiver1500,                                                            \
    "INIT ACK Advertised Receiver Window Credit (a_rwnd) must be >= 1500")                    \
  X(ErrChunkPayloadSmall, "packet is smaller than the header size")                           \
  X(ErrChunkTypeNotPayloadData, "ChunkType is not of type PayloadData")                       \
  X(ErrChunkTypeNotReconfig, "ChunkType is not of type Reconfig")                             \
  X(ErrChunkReconfigInvalidParamA, "ChunkReconfig has invalid ParamA")                        \
  X(ErrChunkParseParamTypeFailed, "failed to parse param type")                               \
  X(ErrChunkMarshalParamAReconfigFailed, "unable to marshal parameter A for reconfig")        \
  X(ErrChunkMarshalParamBReconfigFailed, "unable to marshal parameter B for reconfig")        \
  X(ErrChunkTypeNotSack, "ChunkType is not of type SACK")                                     \
  X(ErrSackSizeNotLargeEnoughInfo, "SACK Chunk size is not large enough to contain header")   \
  X(ErrInvalidChunkSize, "invalid chunk size")                                                \
  X(ErrChunkTypeNotShutdown, "ChunkType is not of type SHUTDOWN")                             \
  X(ErrChunkTypeNotShutdownAck, "ChunkType is not of type SHUTDOWN-ACK")                      \
  X(ErrChunkTypeNotShutdownComplete, "ChunkType is not of type SHUTDOWN-COMPLETE")            \
  X(ErrPacketRawTooSmall, "raw is smaller than the minimum length for a SCTP packet")         \
  X(ErrParseSctpChunkNotEnoughData,                                                           \
    "unable to parse SCTP chunk, not enough data for complete header")                        \
  X(ErrUnmarshalUnknownChunkType, "failed to unmarshal, contains unknown chunk type")         \
  X(ErrChecksumMismatch, "checksum mismatch theirs")                                          \
  X(ErrUnexpectedChuckPoppedUnordered, "unexpected chunk popped (unordered)")                 \
  X(ErrUnexpectedChuckPoppedOrdered, "unexpected chunk popped (ordered)")                     \
  X(ErrUnexpectedQState, "unexpected q state (should've been selected)")                      \
  X(ErrTryAgain, "try again")                                                                 \
  X(ErrChunk, "abort chunk, with following errors")                                           \
  X(ErrShutdownNonEstablished, "shutdown called in non-Established state")                    \
  X(ErrAssociationClosedBeforeConn, "association closed before connecting")                   \
  X(ErrAssociationInitFailed, "association init failed")                                      \
  X(ErrAssociationHandshakeClosed, "association handshake closed")                            \
  X(ErrSilentlyDiscard, "silently discard")                                                   \
  X(ErrInitNotStoredToSend, "the init not stored to send")                                    \
  X(ErrCookieEchoNotStoredToSend, "cookieEcho not stored to send")                            \
  X(ErrSctpPacketSourcePortZero, "sctp packet must not have a source port of 0")              \
  X(ErrSctpPacketDestinationPortZero, "sctp packet must not have a destination port of 0")    \
  X(ErrInitChunkBundled, "init chunk must not be bundled with any other chunk")               \
  X(ErrInitChunkVerifyTagNotZero,                                                             \
    "init chunk expects a verification tag of 0 on the packet when out-of-the-blue")          \
  X(ErrHandleInitState, "todo: handle Init when in state")                                    \
  X(ErrInitAckNoCookie, "no cookie in InitAck")                                               \
  X(ErrStreamAlreadyExist, "there already exists a stream with identifier")                   \
  X(ErrStreamCreateFailed, "Failed to create a stream with identifier")                       \
  X(ErrInflightQueueTsnPop, "unable to be popped from inflight queue TSN")                    \
  X(ErrTsnRequestNotExist, "requested non-existent TSN")                                      \
  X(ErrResetPacketInStateNotExist, "sending reset packet in non-Established state")           \
  X(ErrParameterType, "unexpected parameter type")                                            \
  X(ErrPayloadDataStateNotExist, "sending payload data in non-Established state")             \
  X(ErrChunkTypeUnhandled, "unhandled chunk type")                                            \
  X(ErrHandshakeInitAck, "handshake failed (INIT ACK)")                                       \
  X(ErrHandshakeCookieEcho, "handshake failed (COOKIE ECHO)")                                 \
  X(ErrOutboundPacketTooLarge, "outbound packet larger than maximum message size")            \
  X(ErrStreamClosed, "Stream closed")                                                         \
  X(ErrShortBuffer, "")                                                                       \
  X(ErrEof, "Io EOF")                                                                         \
  X(ErrInvalidSystemTime, "Invalid SystemTime")                                               \
  X(ErrNetConnReadError, "Net Conn read error")                                               \
  X(ErrMaxDataChannelID, "Max Data Channel ID")                                               \
  X(Other, "")

class SctpError {
 public:
  enum class Code : std::uint8_t {
#define CHANSCTP_ERROR_ENUM(name, msg) name,
    CHANSCTP_ERRORS(CHANSCTP_ERROR_ENUM)
#undef CHANSCTP_ERROR_ENUM
  };

  constexpr SctpError(Code code) : code_(code) {}  // NOLINT: values convert implicitly
  static SctpError param_type_unhandled(std::uint16_t typ) {
    SctpError e(Code::ErrParamTypeUnhandled);
    e.value_ = typ;
    return e;
  }
  static SctpError short_buffer(std::uint64_t size) {
    SctpError e(Code::ErrShortBuffer);
    e.value_ = size;
    return e;
  }
  static SctpError other(std::string text) {
    SctpError e(Code::Other);
    e.text_ = std::move(text);
    return e;
  }

  Code code() const { return code_; }
  // `typ` of ErrParamTypeUnhandled, `size` of ErrShortBuffer; 0 otherwise.
  std::uint64_t value() const { return value_; }
  std::string message() const;  // display form
  std::string debug() const;    // debug form
  bool operator==(const SctpError& o) const = default;
  bool operator==(Code c) const { return code_ == c; }

 private:
  Code code_;
  std::uint64_t value_ = 0;
  std::string text_;
};

template <class T>
using SctpResult = std::expected<T, SctpError>;

inline std::unexpected<SctpError> sctp_fail(SctpError e) {
  return std::unexpected<SctpError>(std::move(e));
}

}  // namespace chansctp
