/*
 * Parses, serialises and prints the type-length-value items found inside SCTP chunks: parameters
 * and error causes. build_param reads a header, cuts out the value and picks the matching
 * alternative of the Param variant; marshal_to writes the same layout back, using type_code and
 * value_length for the header. The remaining functions turn codes and parsed values into text,
 * display for reading and debug for a field-by-field dump. Padding between items is neither read
 * nor written here, so callers that place several in a row must deal with it.
 */
#include "param/param.hpp"

#include <fmt/format.h>

namespace chansctp {

// An unlisted type keeps its number in the text, so the result still identifies the chunk.
std::string ChunkType::display() const {
  switch (value) {
    case kPayloadData:
      return "DATA";
    case kInit:
      return "INIT";
    case kInitAck:
      return "INIT-ACK";
    case kSack:
      return "SACK";
    case kHeartbeat:
      return "HEARTBEAT";
    case kHeartbeatAck:
      return "HEARTBEAT-ACK";
    case kAbort:
      return "ABORT";
    case kShutdown:
      return "SHUTDOWN";
    case kShutdownAck:
      return "SHUTDOWN-ACK";
    case kError:
      return "ERROR";
    case kCookieEcho:
      return "COOKIE-ECHO";
    case kCookieAck:
      return "COOKIE-ACK";
    case kEcne:
      return "ECNE";
    case kCwr:
      return "CWR";
    case kShutdownComplete:
      return "SHUTDOWN-COMPLETE";
    case kReconfig:
      return "RECONFIG";
    case kForwardTsn:
      return "FORWARD-TSN";
    default:
      return fmt::format("Unknown ChunkType: {}", value);
  }
}

std::string ChunkType::debug() const { return fmt::format("ChunkType({})", value); }

namespace param_type {

// Recognition works by comparing with the fallback text of display(), so the two strings must stay
// identical. Adding a case to display() also makes that code known here.
bool known(std::uint16_t code) { return display(code) != "Unknown ParamType"; }

// Names more codes than build_param can parse: the address types, for example, have a name here
// but no case there. A known code is therefore no promise that parsing succeeds.
std::string display(std::uint16_t code) {
  switch (code) {
    case kHeartbeatInfo:
      return "Heartbeat Info";
    case kIpv4Addr:
      return "IPv4 IP";
    case kIpv6Addr:
      return "IPv6 IP";
    case kStateCookie:
      return "State Cookie";
    case kUnrecognizedParam:
      return "Unrecognized Parameters";
    case kCookiePreservative:
      return "Cookie Preservative";
    case kHostNameAddr:
      return "Host Name IP";
    case kSupportedAddrTypes:
      return "Supported IP Types";
    case kOutSsnResetReq:
      return "Outgoing SSN Reset Request Parameter";
    case kIncSsnResetReq:
      return "Incoming SSN Reset Request Parameter";
    case kSsnTsnResetReq:
      return "SSN/TSN Reset Request Parameter";
    case kReconfigResp:
      return "Re-configuration Response Parameter";
    case kAddOutStreamsReq:
      return "Add Outgoing Streams Request Parameter";
    case kAddIncStreamsReq:
      return "Add Incoming Streams Request Parameter";
    case kRandom:
      return "Random";
    case kChunkList:
      return "Chunk List";
    case kReqHmacAlgo:
      return "Requested HMAC Algorithm Parameter";
    case kPadding:
      return "Padding";
    case kSupportedExt:
      return "Supported Extensions";
    case kForwardTsnSupp:
      return "Forward TSN supported";
    case kAddIpAddr:
      return "Add IP IP";
    case kDelIpAddr:
      return "Delete IP IP";
    case kErrClauseInd:
      return "Error Cause Indication";
    case kSetPriAddr:
      return "Set Primary IP";
    case kSuccessInd:
      return "Success Indication";
    case kAdaptLayerInd:
      return "Adaptation Layer Indication";
    default:
      return "Unknown ParamType";
  }
}

}  // namespace param_type

// The two reserved identifiers have names here, though build_param refuses them in a received
// list.
std::string display(HmacAlgorithm a) {
  switch (a) {
    case HmacAlgorithm::HmacResv1:
      return "HMAC Reserved (0x00)";
    case HmacAlgorithm::HmacSha128:
      return "HMAC SHA-128";
    case HmacAlgorithm::HmacResv2:
      return "HMAC Reserved (0x02)";
    case HmacAlgorithm::HmacSha256:
      return "HMAC SHA-256";
    default:
      return "Unknown HMAC Algorithm";
  }
}

// The leading digit is the result's number on the wire, as read by build_param.
std::string display(ReconfigResult r) {
  switch (r) {
    case ReconfigResult::SuccessNop:
      return "0: Success - Nothing to do";
    case ReconfigResult::SuccessPerformed:
      return "1: Success - Performed";
    case ReconfigResult::Denied:
      return "2: Denied";
    case ReconfigResult::ErrorWrongSsn:
      return "3: Error - Wrong SSN";
    case ReconfigResult::ErrorRequestAlreadyInProgress:
      return "4: Error - Request already in progress";
    case ReconfigResult::ErrorBadSequenceNumber:
      return "5: Error - Bad Sequence Number";
    case ReconfigResult::InProgress:
      return "6: In progress";
    default:
      return "Unknown ReconfigResult";
  }
}

// Reads the type and length of one parameter. The length on the wire counts the 4 header bytes
// while value_length does not: a length field of 12 gives a value_length of 8. Bytes after the
// parameter are allowed, since raw may run on into the next one, but a length below 4 or beyond
// raw is an error. The first check on the size also makes the two reads below stay within raw.
SctpResult<ParamHeader> ParamHeader::unmarshal(std::span<const std::uint8_t> raw) {
  if (raw.size() < 4) return sctp_fail(SctpError::Code::ErrParamHeaderTooShort);
  std::uint16_t len = get_u16(raw.data() + 2);
  // The lower bound keeps len - 4 from wrapping to a huge value.
  if (len < 4 || len > raw.size()) return sctp_fail(SctpError::Code::ErrParamHeaderTooShort);
  return ParamHeader{get_u16(raw.data()), static_cast<std::uint16_t>(len - 4)};
}

namespace {

using Code = SctpError::Code;

// Each byte of the value is one chunk type, and types without a name are kept as they are.
std::vector<ChunkType> chunk_types_of(const Bytes& v) {
  std::vector<ChunkType> out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(ChunkType{v[i]});
  return out;
}

std::string chunk_type_names(const std::vector<ChunkType>& ts) {
  return join(ts.begin(), ts.end(), " ", [](ChunkType t) { return t.display(); });
}

// Formats as a bracketed list, such as [1, 2]; an empty vector gives [].
std::string u16_list(const std::vector<std::uint16_t>& v) {
  return "[" + join(v.begin(), v.end(), ", ", [](std::uint16_t x) { return std::to_string(x); }) +
         "]";
}

}  // namespace

// Parses the single parameter at the start of raw. Types with a case below become their own
// struct. For the others, the top bit of the type decides between keeping the raw value and
// failing.
SctpResult<Param> build_param(const Bytes& raw) {
  if (raw.size() < 4) return sctp_fail(Code::ErrParamHeaderTooShort);
  std::uint16_t code = get_u16(raw.data());
  auto hdr = ParamHeader::unmarshal(raw.span());
  if (!hdr) return std::unexpected(hdr.error());
  // Cut to the declared length, so the cases below cannot read into whatever follows this
  // parameter. The header check has already shown that this many bytes exist.
  Bytes value = raw.slice(4, hdr->value_length);
  const std::uint8_t* v = value.data();
  switch (code) {
    case param_type::kHeartbeatInfo:
      return Param{ParamHeartbeatInfo{value}};
    case param_type::kStateCookie:
      return Param{ParamStateCookie{value}};
    case param_type::kOutSsnResetReq: {
      // Three 32-bit numbers come before the stream list. The list itself may be empty.
      if (value.size() < 12) return sctp_fail(Code::ErrSsnResetRequestParamTooShort);
      ParamOutgoingResetRequest p{get_u32(v), get_u32(v + 4), get_u32(v + 8), {}};
      // Reads whole 16-bit identifiers only. With a value of 15 bytes, the one at offset 12 is
      // read and the last byte is ignored.
      for (std::size_t off = 12; off + 2 <= value.size(); off += 2)
        p.stream_identifiers.push_back(get_u16(v + off));
      return Param{std::move(p)};
    }
    case param_type::kReconfigResp: {
      // Only the first 8 bytes are used; a longer value is accepted and the rest ignored.
      if (value.size() < 8) return sctp_fail(Code::ErrReconfigRespParamTooShort);
      std::uint32_t r = get_u32(v + 4);
      // Results 0 to 6 are cast directly. Anything higher becomes Unknown, and the received number
      // is not kept.
      return Param{ParamReconfigResponse{
          get_u32(v), r >= 7 ? ReconfigResult::Unknown : static_cast<ReconfigResult>(r)}};
    }
    case param_type::kRandom:
      return Param{ParamRandom{value}};
    case param_type::kChunkList:
      if (hdr->typ != param_type::kChunkList) return sctp_fail(Code::ErrParamTypeUnexpected);
      return Param{ParamChunkList{chunk_types_of(value)}};
    case param_type::kReqHmacAlgo: {
      ParamRequestedHmacAlgorithm p;
      // An empty list is accepted, and an odd last byte is ignored.
      for (std::size_t off = 0; off + 2 <= value.size(); off += 2) {
        std::uint16_t a = get_u16(v + off);
        // Only identifiers 1 and 3 pass, and a single other one fails the whole parameter rather
        // than being skipped.
        if (a != 1 && a != 3) return sctp_fail(Code::ErrInvalidAlgorithmType);
        p.available_algorithms.push_back(static_cast<HmacAlgorithm>(a));
      }
      return Param{std::move(p)};
    }
    case param_type::kSupportedExt:
      return Param{ParamSupportedExtensions{chunk_types_of(value)}};
    case param_type::kForwardTsnSupp:
      return Param{ParamForwardTsnSupported{}};
    default:
      // In SCTP the top bit of a parameter type tells the receiver to skip a type it does not
      // recognise and carry on. Such a parameter is kept with its code and value so it can be
      // written back unchanged: 0x9000 gives a ParamUnknown, while 0x1234 is an error that carries
      // the code.
      if (code & 0x8000) return Param{ParamUnknown{code, value}};
      return sctp_fail(SctpError::param_type_unhandled(code));
  }
}

// Gives the type for the wire header. ParamUnknown returns the code it was parsed with, so it
// serialises under its original type. There is no catch-all lambda, so a new alternative in the
// variant fails to compile until it is handled here and in the other visitors.
std::uint16_t Param::type_code() const {
  return std::visit(
      Overload{[](const ParamHeartbeatInfo&) { return param_type::kHeartbeatInfo; },
               [](const ParamStateCookie&) { return param_type::kStateCookie; },
               [](const ParamOutgoingResetRequest&) { return param_type::kOutSsnResetReq; },
               [](const ParamReconfigResponse&) { return param_type::kReconfigResp; },
               [](const ParamRandom&) { return param_type::kRandom; },
               [](const ParamChunkList&) { return param_type::kChunkList; },
               [](const ParamRequestedHmacAlgorithm&) { return param_type::kReqHmacAlgo; },
               [](const ParamSupportedExtensions&) { return param_type::kSupportedExt; },
               [](const ParamForwardTsnSupported&) { return param_type::kForwardTsnSupp; },
               [](const ParamUnknown& p) { return p.typ; },
               [](const ParamUnrecognized&) { return param_type::kUnrecognizedParam; }},
      static_cast<const ParamVariant&>(*this));
}

// Counts the value bytes without the 4-byte header and without padding. It must agree with what
// marshal_to writes for each alternative, because the length field is derived from it. For
// example, a reset request with 3 streams has 12 + 2 * 3 = 18 bytes.
std::size_t Param::value_length() const {
  // std::visit needs the same return type from every lambda, hence the explicit size_t where a
  // plain literal would give int. A wrapped parameter counts its own header too, which is the 4
  // added in the last lambda.
  return std::visit(
      Overload{
          [](const ParamHeartbeatInfo& p) { return p.heartbeat_information.size(); },
          [](const ParamStateCookie& p) { return p.cookie.size(); },
          [](const ParamOutgoingResetRequest& p) { return 12 + 2 * p.stream_identifiers.size(); },
          [](const ParamReconfigResponse&) -> std::size_t { return 8; },
          [](const ParamRandom& p) { return p.random_data.size(); },
          [](const ParamChunkList& p) { return p.chunk_types.size(); },
          [](const ParamRequestedHmacAlgorithm& p) { return 2 * p.available_algorithms.size(); },
          [](const ParamSupportedExtensions& p) { return p.chunk_types.size(); },
          [](const ParamForwardTsnSupported&) -> std::size_t { return 0; },
          [](const ParamUnknown& p) { return p.value.size(); },
          [](const ParamUnrecognized& p) { return 4 + p.param->value_length(); }},
      static_cast<const ParamVariant&>(*this));
}

// Appends the parameter to b. The returned number is the size of the whole buffer afterwards,
// including what it held before the call, not the number of bytes added.
SctpResult<std::size_t> Param::marshal_to(std::vector<std::uint8_t>& b) const {
  // Handled ahead of the visitor because the value is itself a complete parameter, which is
  // written by a recursive call whose result is passed on.
  if (const auto* u = as<ParamUnrecognized>()) {
    put_u16(b, param_type::kUnrecognizedParam);
    // The 8 covers the outer and the inner header. An inner value of 3 bytes gives an inner length
    // of 7 and an outer length of 11.
    put_u16(b, static_cast<std::uint16_t>(8 + u->param->value_length()));
    return u->param->marshal_to(b);
  }
  put_u16(b, type_code());
  put_u16(b, static_cast<std::uint16_t>(4 + value_length()));
  // Writes only the value, as the header is already in place. The lambda for ParamUnrecognized is
  // empty because that alternative returned above; it is there to keep the visitor complete.
  std::visit(
      Overload{[&](const ParamHeartbeatInfo& p) { put_bytes(b, p.heartbeat_information.span()); },
               [&](const ParamStateCookie& p) { put_bytes(b, p.cookie.span()); },
               [&](const ParamOutgoingResetRequest& p) {
                 // The order of these three numbers must match the offsets 0, 4 and 8 that
                 // build_param reads.
                 put_u32(b, p.reconfig_request_sequence_number);
                 put_u32(b, p.reconfig_response_sequence_number);
                 put_u32(b, p.sender_last_tsn);
                 for (auto s : p.stream_identifiers) put_u16(b, s);
               },
               [&](const ParamReconfigResponse& p) {
                 put_u32(b, p.reconfig_response_sequence_number);
                 // Writes the enumerator's own number, so for Unknown it is that enumerator's
                 // value and not the one received.
                 put_u32(b, static_cast<std::uint32_t>(p.result));
               },
               [&](const ParamRandom& p) { put_bytes(b, p.random_data.span()); },
               [&](const ParamChunkList& p) {
                 for (auto t : p.chunk_types) put_u8(b, t.value);
               },
               [&](const ParamRequestedHmacAlgorithm& p) {
                 for (auto a : p.available_algorithms) put_u16(b, static_cast<std::uint16_t>(a));
               },
               [&](const ParamSupportedExtensions& p) {
                 for (auto t : p.chunk_types) put_u8(b, t.value);
               },
               [&](const ParamForwardTsnSupported&) {},
               [&](const ParamUnknown& p) { put_bytes(b, p.value.span()); },
               [&](const ParamUnrecognized&) {}},
      static_cast<const ParamVariant&>(*this));
  return b.size();
}

SctpResult<std::vector<std::uint8_t>> Param::marshal() const {
  std::vector<std::uint8_t> b;
  // Header plus value is the exact final size, so the buffer need not grow while it is filled.
  b.reserve(4 + value_length());
  auto r = marshal_to(b);
  if (!r) return std::unexpected(r.error());
  return b;
}

// Text for people to read. The lambdas build a std::string even for fixed text, since std::visit
// requires one common return type.
std::string Param::display() const {
  return std::visit(
      Overload{
          [](const ParamHeartbeatInfo& p) {
            return "Heartbeat Info " + byte_string(p.heartbeat_information);
          },
          [](const ParamStateCookie& p) { return "State Cookie: " + byte_string(p.cookie); },
          [](const ParamOutgoingResetRequest& p) {
            return fmt::format("Outgoing SSN Reset Request Parameter {} {} {} {}",
                               p.reconfig_request_sequence_number,
                               p.reconfig_response_sequence_number, p.sender_last_tsn,
                               u16_list(p.stream_identifiers));
          },
          [](const ParamReconfigResponse& p) {
            // The namespace is spelled out because inside this member function the name display
            // would find Param::display and hide the free functions.
            return fmt::format("Re-configuration Response Parameter {} {}",
                               p.reconfig_response_sequence_number, chansctp::display(p.result));
          },
          [](const ParamRandom& p) { return "Random " + byte_string(p.random_data); },
          [](const ParamChunkList& p) { return "Chunk List " + chunk_type_names(p.chunk_types); },
          [](const ParamRequestedHmacAlgorithm& p) {
            return "Requested HMAC Algorithm Parameter " +
                   join(p.available_algorithms.begin(), p.available_algorithms.end(), " ",
                        [](HmacAlgorithm a) { return chansctp::display(a); });
          },
          [](const ParamSupportedExtensions& p) {
            return "Supported Extensions " + chunk_type_names(p.chunk_types);
          },
          [](const ParamForwardTsnSupported&) { return std::string("Forward TSN supported"); },
          [](const ParamUnknown& p) {
            // The numeric type is not part of this text; debug() prints it.
            return "ParamUnknown( Unknown ParamType " + byte_string(p.value) + " )";
          },
          [](const ParamUnrecognized& p) { return "UnrecognizedParam" + p.param->display(); }},
      static_cast<const ParamVariant&>(*this));
}

// Prints the struct name with its fields, and shows enums and chunk types as numbers where
// display() uses names. A wrapped parameter is printed through its own debug().
std::string Param::debug() const {
  return std::visit(
      Overload{
          [](const ParamHeartbeatInfo& p) {
            return "ParamHeartbeatInfo { heartbeat_information: " +
                   byte_string(p.heartbeat_information) + " }";
          },
          [](const ParamStateCookie& p) {
            return "ParamStateCookie { cookie: " + byte_string(p.cookie) + " }";
          },
          [](const ParamOutgoingResetRequest& p) {
            // Doubled braces are how fmt writes a literal brace. The branches that join strings
            // with + use single ones.
            return fmt::format(
                "ParamOutgoingResetRequest {{ reconfig_request_sequence_number: {}, "
                "reconfig_response_sequence_number: {}, sender_last_tsn: {}, stream_identifiers: "
                "{} }}",
                p.reconfig_request_sequence_number, p.reconfig_response_sequence_number,
                p.sender_last_tsn, u16_list(p.stream_identifiers));
          },
          [](const ParamReconfigResponse& p) {
            return fmt::format(
                "ParamReconfigResponse {{ reconfig_response_sequence_number: {}, result: {} }}",
                p.reconfig_response_sequence_number, static_cast<int>(p.result));
          },
          [](const ParamRandom& p) {
            return "ParamRandom { random_data: " + byte_string(p.random_data) + " }";
          },
          [](const ParamChunkList& p) {
            return "ParamChunkList { chunk_types: [" +
                   join(p.chunk_types.begin(), p.chunk_types.end(), ", ",
                        [](ChunkType t) { return t.debug(); }) +
                   "] }";
          },
          [](const ParamRequestedHmacAlgorithm& p) {
            return "ParamRequestedHmacAlgorithm { available_algorithms: [" +
                   join(p.available_algorithms.begin(), p.available_algorithms.end(), ", ",
                        [](HmacAlgorithm a) { return std::to_string(static_cast<int>(a)); }) +
                   "] }";
          },
          [](const ParamSupportedExtensions& p) {
            return "ParamSupportedExtensions { chunk_types: [" +
                   join(p.chunk_types.begin(), p.chunk_types.end(), ", ",
                        [](ChunkType t) { return t.debug(); }) +
                   "] }";
          },
          [](const ParamForwardTsnSupported&) { return std::string("ParamForwardTsnSupported"); },
          [](const ParamUnknown& p) {
            return fmt::format("ParamUnknown {{ typ: {}, value: {} }}", p.typ,
                               byte_string(p.value));
          },
          [](const ParamUnrecognized& p) {
            return "ParamUnrecognized { param: " + p.param->debug() + " }";
          }},
      static_cast<const ParamVariant&>(*this));
}

// Error causes have the same layout as parameters: a 16-bit code, a 16-bit length that includes
// these 4 bytes, then the value. The bytes 0, 12, 0, 4 give code 12 with an empty value. Bytes
// after the declared length are left out of the result, so raw may hold further causes. The code
// is not checked, and an unfamiliar one still parses.
SctpResult<ErrorCause> ErrorCause::unmarshal(const Bytes& raw) {
  if (raw.size() < 4) return sctp_fail(Code::ErrErrorCauseTooSmall);
  std::uint16_t len = get_u16(raw.data() + 2);
  if (len < 4 || len > raw.size()) return sctp_fail(Code::ErrErrorCauseTooSmall);
  return ErrorCause{get_u16(raw.data()), raw.slice(4, len - 4)};
}

// The field raw holds the value alone, so the 4 header bytes are added back to the length. No
// padding is appended.
void ErrorCause::marshal_to(std::vector<std::uint8_t>& b) const {
  put_u16(b, code);
  put_u16(b, static_cast<std::uint16_t>(4 + raw.size()));
  put_bytes(b, raw.span());
}

std::string ErrorCause::display() const { return code_display(code); }

// Works from a bare code, without a parsed cause. Codes 1 to 13 are the ones named; others are
// shown with their number.
std::string ErrorCause::code_display(std::uint16_t code) {
  switch (code) {
    case 1:
      return "Invalid Stream Identifier";
    case 2:
      return "Missing Mandatory Parameter";
    case 3:
      return "Stale Cookie Error";
    case 4:
      return "Out Of Resource";
    case 5:
      return "Unresolvable IP";
    case 6:
      return "Unrecognized Chunk Type";
    case 7:
      return "Invalid Mandatory Parameter";
    case 8:
      return "Unrecognized Parameters";
    case 9:
      return "No User Data";
    case 10:
      return "Cookie Received While Shutting Down";
    case 11:
      return "Restart Of An Association With New Addresses";
    case 12:
      return "User Initiated Abort";
    case 13:
      return "Protocol Violation";
    default:
      return fmt::format("Unknown CauseCode: {}", code);
  }
}

}  // namespace chansctp
