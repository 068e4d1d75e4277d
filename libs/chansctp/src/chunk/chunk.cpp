/*
 * Translates SCTP chunks between their wire bytes and the typed alternatives held by Chunk.
 * Reading starts at Chunk::unmarshal, which picks a parser by the type byte; that parser goes
 * through parse_header, which bounds the value, and then takes its fields from the value alone.
 * Writing goes through Chunk::marshal_to, which puts out the header with a length from
 * value_length and then the value, so the two must agree byte for byte for each alternative.
 * Errors travel back as SctpResult, and a failed write leaves the buffer at its former size.
 */
#include "chunk/chunk.hpp"

#include <fmt/format.h>

namespace chansctp {
namespace {

using Code = SctpError::Code;

struct Parsed {
  ChunkHeader hdr;
  Bytes value;
};

// Header of the chunk at the start of `rest`; the value is bounded by the chunk's own
// length field.
[[nodiscard]] SctpResult<Parsed> parse_header(const Bytes& rest) {
  // Type, flags and the 16-bit length take 4 bytes; without this check the read at offset 2 could
  // pass the end.
  if (rest.size() < 4) return sctp_fail(Code::ErrChunkHeaderTooSmall);
  std::uint16_t len = get_u16(rest.data() + 2);
  // The length field counts the header itself, so a value below 4 is impossible and one above the
  // remaining bytes is cut short. A length of 20 means 16 bytes of value.
  if (len < 4 || len > rest.size()) return sctp_fail(Code::ErrChunkHeaderInvalidLength);
  std::size_t after = rest.size() - len;
  // One to three bytes left over can only be this chunk's padding, since another chunk needs at
  // least 4, and padding must be zero. With length 7 in 8 bytes, byte 7 is checked. With 4 or more
  // left over, nothing after the chunk is looked at.
  if (after >= 1 && after <= 3) {
    for (std::size_t i = len; i < rest.size(); ++i)
      if (rest[i] != 0) return sctp_fail(Code::ErrChunkHeaderPaddingNonZero);
  }
  return Parsed{ChunkHeader{ChunkType{rest[0]}, rest[1], static_cast<std::uint16_t>(len - 4)},
                rest.slice(4, len - 4)};
}

// Runs parse_header first and compares the type afterwards, so a malformed header is reported as
// such and `wrong` is returned only for a well-formed chunk of another type.
[[nodiscard]] SctpResult<Parsed> parse_kind(const Bytes& rest, std::uint8_t want, Code wrong) {
  auto p = parse_header(rest);
  if (!p) return p;
  if (p->hdr.typ.value != want) return sctp_fail(wrong);
  return p;
}

// Parameters laid out back to back, each padded to 4, within `value` from `off`.
[[nodiscard]] SctpResult<std::vector<Param>> parse_params(const Bytes& value, std::size_t off) {
  std::vector<Param> out;
  // Fewer than 4 remaining bytes cannot hold a parameter header, so they end the walk without an
  // error.
  while (off + 4 <= value.size()) {
    auto p = build_param(value.slice(off));
    if (!p) return std::unexpected(p.error());
    // The step uses the length on the wire, which includes the parameter's own header. A length of
    // 6 moves `off` by 8.
    std::size_t len = get_u16(value.data() + off + 2);
    out.push_back(std::move(*p));
    // If the last parameter comes without its padding, `off` lands beyond the end and the loop
    // stops; the addition in the loop condition keeps that from wrapping.
    off += len + padding_of(len);
  }
  return out;
}

// The same walk as parse_params, but it steps by the length of the parsed cause. An empty value
// gives an empty list, which is how a chunk without causes is accepted.
[[nodiscard]] SctpResult<std::vector<ErrorCause>> parse_causes(const Bytes& value) {
  std::vector<ErrorCause> out;
  std::size_t off = 0;
  while (off + 4 <= value.size()) {
    auto c = ErrorCause::unmarshal(value.slice(off));
    if (!c) return std::unexpected(c.error());
    // Has to come before the move below, which may empty the cause that the length is taken from.
    off += c->length() + padding_of(c->length());
    out.push_back(std::move(*c));
  }
  return out;
}

// Takes the length of the value alone and adds the 4 header bytes, so a chunk with no value is
// written with length 4.
void put_header(std::vector<std::uint8_t>& b, std::uint8_t typ, std::uint8_t flags,
                std::size_t value_length) {
  put_u8(b, typ);
  put_u8(b, flags);
  put_u16(b, static_cast<std::uint16_t>(4 + value_length));
}

// Causes are padded to 4 bytes like every TLV, the last one without its padding (the
// packet pads the chunk), so that what we write parses back the same.
std::size_t causes_length(const std::vector<ErrorCause>& cs) {
  std::size_t n = 0;
  // Causes of 6 and 5 bytes give 6 + 2 + 5 = 13: the first is padded, the last is not. put_causes
  // has to follow the same rule, because the chunk header is written from this sum.
  for (std::size_t i = 0; i < cs.size(); ++i)
    n += cs[i].length() + (i + 1 < cs.size() ? padding_of(cs[i].length()) : 0);
  return n;
}

// Appends exactly causes_length bytes. Padding depends on each cause's own length, so the position
// in the buffer does not matter.
void put_causes(std::vector<std::uint8_t>& b, const std::vector<ErrorCause>& cs) {
  for (std::size_t i = 0; i < cs.size(); ++i) {
    cs[i].marshal_to(b);
    if (i + 1 < cs.size()) b.insert(b.end(), padding_of(cs[i].length()), 0);
  }
}

std::string causes_text(const std::vector<ErrorCause>& cs) {
  std::string s;
  // The line break goes in front of each cause, so an empty list adds nothing to the heading.
  for (const auto& e : cs) s += "\n - " + e.display();
  return s;
}

std::size_t params_length(const std::vector<Param>& ps) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < ps.size(); ++i) {
    // Param::value_length leaves out the parameter header, hence the 4 here; ErrorCause::length in
    // causes_length already includes it.
    std::size_t l = 4 + ps[i].value_length();
    n += l + (i + 1 < ps.size() ? padding_of(l) : 0);
  }
  return n;
}

// Stops at the first parameter that cannot be written and leaves the bytes written so far in `b`;
// marshal_to cuts them off again.
[[nodiscard]] SctpResult<void> put_params(std::vector<std::uint8_t>& b,
                                          const std::vector<Param>& ps) {
  for (std::size_t i = 0; i < ps.size(); ++i) {
    auto r = ps[i].marshal_to(b);
    if (!r) return std::unexpected(r.error());
    // The last parameter stays unpadded, as params_length assumes. pad_to_4 is handed only the
    // buffer and not the parameter's length, so the two agree when the chunk begins at a multiple
    // of 4 in `b`.
    if (i + 1 < ps.size()) pad_to_4(b);
  }
  return {};
}

}  // namespace

// Fills the fields that travel on the wire; sending state such as acked or nsent keeps its
// defaults.
SctpResult<ChunkPayloadData> ChunkPayloadData::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kPayloadData, Code::ErrChunkTypeNotPayloadData);
  if (!p) return std::unexpected(p.error());
  // The fixed fields take 4 + 2 + 2 + 4 = 12 bytes. A value of exactly 12 passes and gives empty
  // user data.
  if (p->value.size() < 12) return sctp_fail(Code::ErrChunkPayloadSmall);
  const std::uint8_t* v = p->value.data();
  ChunkPayloadData d;
  std::uint8_t f = p->hdr.flags;
  // Each flag is one bit, and a message that fits in a single chunk has both the beginning and the
  // ending bit set. Chunk::header puts the same bits together again.
  d.ending_fragment = f & kEnding;
  d.beginning_fragment = f & kBeginning;
  d.unordered = f & kUnordered;
  d.immediate_sack = f & kImmediateSack;
  d.tsn = get_u32(v);
  d.stream_identifier = get_u16(v + 4);
  d.stream_sequence_number = get_u16(v + 6);
  d.payload_type = ppi_from_wire(get_u32(v + 8));
  d.user_data = p->value.slice(12);
  return d;
}

// Serves both INIT and INIT ACK, which share one layout, so it calls parse_header and tests for
// the two types itself instead of using parse_kind.
SctpResult<ChunkInit> ChunkInit::unmarshal(const Bytes& rest) {
  auto p = parse_header(rest);
  if (!p) return std::unexpected(p.error());
  std::uint8_t t = p->hdr.typ.value;
  if (t != ChunkType::kInit && t != ChunkType::kInitAck)
    return sctp_fail(Code::ErrChunkTypeNotTypeInit);
  // The fixed part is 4 + 4 + 2 + 2 + 4 = 16 bytes, and the optional parameters begin right after
  // it, which is why parse_params gets 16 below.
  if (p->value.size() < 16) return sctp_fail(Code::ErrChunkValueNotLongEnough);
  if (p->hdr.flags != 0) return sctp_fail(Code::ErrChunkTypeInitFlagZero);
  const std::uint8_t* v = p->value.data();
  ChunkInit c;
  c.is_ack = t == ChunkType::kInitAck;
  c.initiate_tag = get_u32(v);
  c.advertised_receiver_window_credit = get_u32(v + 4);
  c.num_outbound_streams = get_u16(v + 8);
  c.num_inbound_streams = get_u16(v + 10);
  c.initial_tsn = get_u32(v + 12);
  auto ps = parse_params(p->value, 16);
  if (!ps) return std::unexpected(ps.error());
  c.params = std::move(*ps);
  return c;
}

// Judges the values, while unmarshal judges only the layout: a chunk with a zero tag parses and
// fails here. The first rule broken decides the error.
SctpResult<void> ChunkInit::check() const {
  if (initiate_tag == 0) return sctp_fail(Code::ErrChunkTypeInitInitiateTagZero);
  if (num_inbound_streams == 0) return sctp_fail(Code::ErrInitInboundStreamRequestZero);
  if (num_outbound_streams == 0) return sctp_fail(Code::ErrInitOutboundStreamRequestZero);
  // A window of exactly 1500 passes; 1499 does not.
  if (advertised_receiver_window_credit < 1500)
    return sctp_fail(Code::ErrInitAdvertisedReceiver1500);
  return {};
}

SctpResult<ChunkSelectiveAck> ChunkSelectiveAck::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kSack, Code::ErrChunkTypeNotSack);
  if (!p) return std::unexpected(p.error());
  if (p->value.size() < 12) return sctp_fail(Code::ErrSackSizeNotLargeEnoughInfo);
  const std::uint8_t* v = p->value.data();
  ChunkSelectiveAck s;
  s.cumulative_tsn_ack = get_u32(v);
  s.advertised_receiver_window_credit = get_u32(v + 4);
  // Held as size_t so that the sum and the product below are not confined to 16 bits.
  std::size_t gaps = get_u16(v + 8), dups = get_u16(v + 10);
  // The peer states both counts, so they are held against the bytes present before any memory is
  // reserved or entry read. Two gap blocks and one duplicate need 12 + 4 * 3 = 24 bytes. A longer
  // value is accepted and the rest ignored.
  if (p->value.size() < 12 + 4 * (gaps + dups))
    return sctp_fail(Code::ErrSackSizeNotLargeEnoughInfo);
  // Shared by both loops: the duplicates start where the gap blocks end.
  std::size_t off = 12;
  s.gap_ack_blocks.reserve(gaps);
  for (std::size_t i = 0; i < gaps; ++i, off += 4)
    s.gap_ack_blocks.push_back(GapAckBlock{get_u16(v + off), get_u16(v + off + 2)});
  s.duplicate_tsn.reserve(dups);
  for (std::size_t i = 0; i < dups; ++i, off += 4) s.duplicate_tsn.push_back(get_u32(v + off));
  return s;
}

// Reads a single parameter from the start of the value, and it must be heartbeat information.
// Anything behind it is not looked at.
SctpResult<ChunkHeartbeat> ChunkHeartbeat::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kHeartbeat, Code::ErrChunkTypeNotHeartbeat);
  if (!p) return std::unexpected(p.error());
  if (rest.size() < 5) return sctp_fail(Code::ErrHeartbeatNotLongEnoughInfo);
  auto param = build_param(p->value);
  if (!param) return std::unexpected(param.error());
  if (!param->as<ParamHeartbeatInfo>()) return sctp_fail(Code::ErrHeartbeatParam);
  ChunkHeartbeat h;
  h.params.push_back(std::move(*param));
  return h;
}

// A chunk with an empty value is valid and yields no causes; a single malformed cause fails the
// whole chunk.
SctpResult<ChunkAbort> ChunkAbort::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kAbort, Code::ErrChunkTypeNotAbort);
  if (!p) return std::unexpected(p.error());
  auto causes = parse_causes(p->value);
  if (!causes) return std::unexpected(causes.error());
  return ChunkAbort{std::move(*causes), (p->hdr.flags & 1) != 0};
}

SctpResult<ChunkError> ChunkError::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kError, Code::ErrChunkTypeNotCtError);
  if (!p) return std::unexpected(p.error());
  auto causes = parse_causes(p->value);
  if (!causes) return std::unexpected(causes.error());
  return ChunkError{std::move(*causes)};
}

SctpResult<ChunkShutdown> ChunkShutdown::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kShutdown, Code::ErrChunkTypeNotShutdown);
  if (!p) return std::unexpected(p.error());
  if (p->value.size() < 4) return sctp_fail(Code::ErrInvalidChunkSize);
  // Only the first 4 bytes are used; a longer value is not an error.
  return ChunkShutdown{get_u32(p->value.data())};
}

// This chunk carries nothing but its type, so a valid header is enough and any value bytes are
// dropped.
SctpResult<ChunkShutdownAck> ChunkShutdownAck::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kShutdownAck, Code::ErrChunkTypeNotShutdownAck);
  if (!p) return std::unexpected(p.error());
  return ChunkShutdownAck{};
}

SctpResult<ChunkCookieEcho> ChunkCookieEcho::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kCookieEcho, Code::ErrChunkTypeNotCookieEcho);
  if (!p) return std::unexpected(p.error());
  // The cookie is the whole value, taken as it stands; its contents are not examined at this
  // level.
  return ChunkCookieEcho{p->value};
}

SctpResult<ChunkCookieAck> ChunkCookieAck::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kCookieAck, Code::ErrChunkTypeNotCookieAck);
  if (!p) return std::unexpected(p.error());
  return ChunkCookieAck{};
}

SctpResult<ChunkShutdownComplete> ChunkShutdownComplete::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kShutdownComplete, Code::ErrChunkTypeNotShutdownComplete);
  if (!p) return std::unexpected(p.error());
  return ChunkShutdownComplete{(p->hdr.flags & 1) != 0};
}

// Holds one or two parameters. The first is required, and the second is present only if bytes
// remain after the first and its padding.
SctpResult<ChunkReconfig> ChunkReconfig::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kReconfig, Code::ErrChunkTypeNotReconfig);
  if (!p) return std::unexpected(p.error());
  auto a = build_param(p->value);
  if (!a) return std::unexpected(a.error());
  ChunkReconfig c;
  // Read from the raw bytes once build_param has accepted them. For a length of 14 the second
  // parameter would start at 16.
  std::size_t a_len = get_u16(p->value.data() + 2);
  std::size_t off_b = a_len + padding_of(a_len);
  c.param_a = std::move(*a);
  // A lone first parameter without its final padding also ends up here: 14 bytes of value put
  // off_b at 16, past the end, so param_b stays empty.
  if (off_b < p->value.size()) {
    auto b = build_param(p->value.slice(off_b));
    if (!b) return std::unexpected(b.error());
    c.param_b = std::move(*b);
  }
  return c;
}

// The new cumulative TSN is followed by 4-byte stream entries up to the end of the value; none at
// all is fine.
SctpResult<ChunkForwardTsn> ChunkForwardTsn::unmarshal(const Bytes& rest) {
  auto p = parse_kind(rest, ChunkType::kForwardTsn, Code::ErrChunkTypeNotForwardTsn);
  if (!p) return std::unexpected(p.error());
  if (p->value.size() < 4) return sctp_fail(Code::ErrChunkTooShort);
  const std::uint8_t* v = p->value.data();
  ChunkForwardTsn f;
  f.new_cumulative_tsn = get_u32(v);
  for (std::size_t off = 4; off < p->value.size(); off += 4) {
    // A partial entry fails the chunk, unlike the leftover bytes that parse_params skips. A value
    // of 8 bytes holds one stream, while one of 10 is refused.
    if (off + 4 > p->value.size()) return sctp_fail(Code::ErrChunkTooShort);
    f.streams.push_back(ChunkForwardTsnStream{get_u16(v + off), get_u16(v + off + 2)});
  }
  return f;
}

// `rest` starts at this chunk and may run on into later ones; the parsers take the chunk's end
// from its own length field.
SctpResult<Chunk> Chunk::unmarshal(const Bytes& rest) {
  if (rest.size() < 4) return sctp_fail(Code::ErrChunkHeaderTooSmall);
  // Turns the result of any parser into SctpResult<Chunk>, handing an error on unchanged and
  // moving the parsed chunk into the variant.
  auto wrap = [](auto r) -> SctpResult<Chunk> {
    if (!r) return std::unexpected(r.error());
    return Chunk{std::move(*r)};
  };
  switch (rest[0]) {
    case ChunkType::kPayloadData:
      return wrap(ChunkPayloadData::unmarshal(rest));
    case ChunkType::kInit:
    case ChunkType::kInitAck:
      return wrap(ChunkInit::unmarshal(rest));
    case ChunkType::kSack:
      return wrap(ChunkSelectiveAck::unmarshal(rest));
    case ChunkType::kHeartbeat:
      return wrap(ChunkHeartbeat::unmarshal(rest));
    case ChunkType::kAbort:
      return wrap(ChunkAbort::unmarshal(rest));
    case ChunkType::kShutdown:
      return wrap(ChunkShutdown::unmarshal(rest));
    case ChunkType::kShutdownAck:
      return wrap(ChunkShutdownAck::unmarshal(rest));
    case ChunkType::kError:
      return wrap(ChunkError::unmarshal(rest));
    case ChunkType::kCookieEcho:
      return wrap(ChunkCookieEcho::unmarshal(rest));
    case ChunkType::kCookieAck:
      return wrap(ChunkCookieAck::unmarshal(rest));
    case ChunkType::kShutdownComplete:
      return wrap(ChunkShutdownComplete::unmarshal(rest));
    case ChunkType::kReconfig:
      return wrap(ChunkReconfig::unmarshal(rest));
    case ChunkType::kForwardTsn:
      return wrap(ChunkForwardTsn::unmarshal(rest));
    // A type without a case above is not an error: its header and raw value are kept, so it can be
    // shown or written out again.
    default: {
      auto p = parse_header(rest);
      if (!p) return std::unexpected(p.error());
      return Chunk{ChunkUnknown{p->hdr, p->value}};
    }
  }
}

// Gives the number of value bytes without the header and without the chunk's final padding.
// marshal_to writes this into the length field before it writes the value, so a change to one
// alternative here needs the same change there.
std::size_t Chunk::value_length() const {
  return std::visit(Overload{[](const ChunkPayloadData& c) { return 12 + c.user_data.size(); },
                             [](const ChunkInit& c) { return 16 + params_length(c.params); },
                             [](const ChunkSelectiveAck& c) {
                               // One gap block and two duplicates give 12 + 4 * 3 = 24.
                               return 12 + 4 * (c.gap_ack_blocks.size() + c.duplicate_tsn.size());
                             },
                             [](const ChunkHeartbeat& c) {
                               std::size_t n = 0;
                               // No padding is counted between these parameters, and marshal_to
                               // adds none for this alternative either.
                               for (const auto& p : c.params) n += 4 + p.value_length();
                               return n;
                             },
                             [](const ChunkHeartbeatAck& c) { return params_length(c.params); },
                             [](const ChunkAbort& c) { return causes_length(c.error_causes); },
                             [](const ChunkError& c) { return causes_length(c.error_causes); },
                             [](const ChunkShutdown&) -> std::size_t { return 4; },
                             [](const ChunkShutdownAck&) -> std::size_t { return 0; },
                             [](const ChunkCookieEcho& c) { return c.cookie.size(); },
                             [](const ChunkCookieAck&) -> std::size_t { return 0; },
                             [](const ChunkShutdownComplete&) -> std::size_t { return 0; },
                             [](const ChunkReconfig& c) -> std::size_t {
                               // marshal_to refuses a chunk without param_a, but header and
                               // display can still ask for its length.
                               if (!c.param_a) return 0;
                               std::size_t n = 4 + c.param_a->value_length();
                               // At this point n is the full length of the first parameter, so its
                               // padding is worked out from that. A first parameter of 14 bytes
                               // and a second of 12 give 14 + 2 + 12 = 28.
                               if (c.param_b) n += padding_of(n) + 4 + c.param_b->value_length();
                               return n;
                             },
                             [](const ChunkForwardTsn& c) { return 4 + 4 * c.streams.size(); },
                             [](const ChunkUnknown& c) { return c.value.size(); }},
                    static_cast<const ChunkVariant&>(*this));
}

// Builds the header from the current contents, so it follows changes made to a chunk after
// parsing. ChunkUnknown is the exception and returns the header it was parsed with.
ChunkHeader Chunk::header() const {
  auto vl = static_cast<std::uint16_t>(value_length());
  return std::visit(
      Overload{
          [&](const ChunkPayloadData& c) {
            // The inverse of the flag tests in ChunkPayloadData::unmarshal. A whole, ordered
            // message has the beginning and ending bits set and the other two clear.
            std::uint8_t f = (c.ending_fragment ? ChunkPayloadData::kEnding : 0) |
                             (c.beginning_fragment ? ChunkPayloadData::kBeginning : 0) |
                             (c.unordered ? ChunkPayloadData::kUnordered : 0) |
                             (c.immediate_sack ? ChunkPayloadData::kImmediateSack : 0);
            return ChunkHeader{ChunkType{ChunkType::kPayloadData}, f, vl};
          },
          [&](const ChunkInit& c) {
            return ChunkHeader{ChunkType{c.is_ack ? ChunkType::kInitAck : ChunkType::kInit}, 0, vl};
          },
          [&](const ChunkSelectiveAck&) {
            return ChunkHeader{ChunkType{ChunkType::kSack}, 0, vl};
          },
          [&](const ChunkHeartbeat&) {
            return ChunkHeader{ChunkType{ChunkType::kHeartbeat}, 0, vl};
          },
          [&](const ChunkHeartbeatAck&) {
            return ChunkHeader{ChunkType{ChunkType::kHeartbeatAck}, 0, vl};
          },
          [&](const ChunkAbort&) {
            return ChunkHeader{ChunkType{ChunkType::kAbort}, 0, vl};
          },
          [&](const ChunkError&) {
            return ChunkHeader{ChunkType{ChunkType::kError}, 0, vl};
          },
          [&](const ChunkShutdown&) {
            return ChunkHeader{ChunkType{ChunkType::kShutdown}, 0, vl};
          },
          [&](const ChunkShutdownAck&) {
            return ChunkHeader{ChunkType{ChunkType::kShutdownAck}, 0, vl};
          },
          [&](const ChunkCookieEcho&) {
            return ChunkHeader{ChunkType{ChunkType::kCookieEcho}, 0, vl};
          },
          [&](const ChunkCookieAck&) {
            return ChunkHeader{ChunkType{ChunkType::kCookieAck}, 0, vl};
          },
          [&](const ChunkShutdownComplete&) {
            return ChunkHeader{ChunkType{ChunkType::kShutdownComplete}, 0, vl};
          },
          [&](const ChunkReconfig&) {
            return ChunkHeader{ChunkType{ChunkType::kReconfig}, 0, vl};
          },
          [&](const ChunkForwardTsn&) {
            return ChunkHeader{ChunkType{ChunkType::kForwardTsn}, 0, vl};
          },
          [&](const ChunkUnknown& c) { return c.hdr; }},
      static_cast<const ChunkVariant&>(*this));
}

// Appends the chunk to `b`, which may already hold others, and does not pad its end. The result is
// the size of the whole buffer, not of this chunk: 16 bytes added to 12 return 28.
SctpResult<std::size_t> Chunk::marshal_to(std::vector<std::uint8_t>& b) const {
  // Checks that can fail come before anything is written.
  if (const auto* hb = as<ChunkHeartbeatAck>()) {
    // Exactly one parameter is required, and the size test comes first because the next line reads
    // element 0.
    if (hb->params.size() != 1) return sctp_fail(Code::ErrHeartbeatAckParams);
    if (!hb->params[0].as<ParamHeartbeatInfo>())
      return sctp_fail(Code::ErrHeartbeatAckNotHeartbeatInfo);
  }
  // The visitor below dereferences param_a without asking again, so this check has to stay ahead
  // of it.
  if (const auto* rc = as<ChunkReconfig>(); rc && !rc->param_a) {
    return sctp_fail(Code::ErrChunkReconfigInvalidParamA);
  }
  ChunkHeader h = header();
  // Marks where this chunk begins, so that a failure further on can take back just its own bytes.
  std::size_t start = b.size();
  put_header(b, h.typ.value, h.flags, value_length());
  SctpResult<void> r = std::visit(
      Overload{
          [&](const ChunkPayloadData& c) -> SctpResult<void> {
            put_u32(b, c.tsn);
            put_u16(b, c.stream_identifier);
            put_u16(b, c.stream_sequence_number);
            put_u32(b, static_cast<std::uint32_t>(c.payload_type));
            put_bytes(b, c.user_data.span());
            return {};
          },
          [&](const ChunkInit& c) -> SctpResult<void> {
            put_u32(b, c.initiate_tag);
            put_u32(b, c.advertised_receiver_window_credit);
            put_u16(b, c.num_outbound_streams);
            put_u16(b, c.num_inbound_streams);
            put_u32(b, c.initial_tsn);
            return put_params(b, c.params);
          },
          [&](const ChunkSelectiveAck& c) -> SctpResult<void> {
            put_u32(b, c.cumulative_tsn_ack);
            put_u32(b, c.advertised_receiver_window_credit);
            // Both counts go out before either list, in the order in which
            // ChunkSelectiveAck::unmarshal reads them.
            put_u16(b, static_cast<std::uint16_t>(c.gap_ack_blocks.size()));
            put_u16(b, static_cast<std::uint16_t>(c.duplicate_tsn.size()));
            for (const auto& g : c.gap_ack_blocks) {
              put_u16(b, g.start);
              put_u16(b, g.end);
            }
            for (auto d : c.duplicate_tsn) put_u32(b, d);
            return {};
          },
          [&](const ChunkHeartbeat& c) -> SctpResult<void> {
            // Parameters follow each other directly, matching the sum in value_length.
            for (const auto& p : c.params) {
              auto r2 = p.marshal_to(b);
              if (!r2) return std::unexpected(r2.error());
            }
            return {};
          },
          [&](const ChunkHeartbeatAck& c) -> SctpResult<void> { return put_params(b, c.params); },
          [&](const ChunkAbort& c) -> SctpResult<void> {
            put_causes(b, c.error_causes);
            return {};
          },
          [&](const ChunkError& c) -> SctpResult<void> {
            put_causes(b, c.error_causes);
            return {};
          },
          [&](const ChunkShutdown& c) -> SctpResult<void> {
            put_u32(b, c.cumulative_tsn_ack);
            return {};
          },
          [&](const ChunkShutdownAck&) -> SctpResult<void> { return {}; },
          [&](const ChunkCookieEcho& c) -> SctpResult<void> {
            put_bytes(b, c.cookie.span());
            return {};
          },
          [&](const ChunkCookieAck&) -> SctpResult<void> { return {}; },
          [&](const ChunkShutdownComplete&) -> SctpResult<void> { return {}; },
          [&](const ChunkReconfig& c) -> SctpResult<void> {
            auto r2 = c.param_a->marshal_to(b);
            if (!r2) return std::unexpected(r2.error());
            // The first parameter is padded only when a second follows, which is the case
            // value_length counts padding for.
            if (c.param_b) {
              pad_to_4(b);
              r2 = c.param_b->marshal_to(b);
              if (!r2) return std::unexpected(r2.error());
            }
            return {};
          },
          [&](const ChunkForwardTsn& c) -> SctpResult<void> {
            put_u32(b, c.new_cumulative_tsn);
            for (const auto& s : c.streams) {
              put_u16(b, s.identifier);
              put_u16(b, s.sequence);
            }
            return {};
          },
          [&](const ChunkUnknown& c) -> SctpResult<void> {
            put_bytes(b, c.value.span());
            return {};
          }},
      static_cast<const ChunkVariant&>(*this));
  // A parameter can fail after the header and part of the value are out. Shrinking to `start`
  // removes them and leaves the chunks written earlier as they were.
  if (!r) {
    b.resize(start);
    return std::unexpected(r.error());
  }
  return b.size();
}

// Writes a single chunk into a fresh buffer. The reserve covers header and value, so the buffer
// need not grow while it is being filled.
SctpResult<std::vector<std::uint8_t>> Chunk::marshal() const {
  std::vector<std::uint8_t> b;
  b.reserve(4 + value_length());
  auto r = marshal_to(b);
  if (!r) return std::unexpected(r.error());
  return b;
}

// Only INIT and INIT ACK have rules on their values; every other chunk passes.
SctpResult<void> Chunk::check() const {
  if (const auto* i = as<ChunkInit>()) return i->check();
  return {};
}

// Text for people, often over several lines; debug below gives the fields in one structured form.
std::string Chunk::display() const {
  std::string head = header().display();
  return std::visit(
      Overload{
          [&](const ChunkPayloadData& c) { return fmt::format("{}\n{}", head, c.tsn); },
          [&](const ChunkInit& c) {
            std::string s = fmt::format(
                "{} is_ack: {}\n            initiate_tag: {}\n            "
                "advertised_receiver_window_credit: {}\n            num_outbound_streams: {}\n"
                "            num_inbound_streams: {}\n            initial_tsn: {}",
                head, c.is_ack, c.initiate_tag, c.advertised_receiver_window_credit,
                c.num_outbound_streams, c.num_inbound_streams, c.initial_tsn);
            for (std::size_t i = 0; i < c.params.size(); ++i)
              s += fmt::format("Param {}:\n {}", i, c.params[i].display());
            return s;
          },
          [&](const ChunkSelectiveAck& c) {
            // Leaves out the common heading, because this line already names the chunk and its
            // main fields.
            std::string s = fmt::format("SACK cumTsnAck={} arwnd={} dupTsn=[{}]",
                                        c.cumulative_tsn_ack, c.advertised_receiver_window_credit,
                                        join(c.duplicate_tsn.begin(), c.duplicate_tsn.end(), ", ",
                                             [](std::uint32_t d) { return std::to_string(d); }));
            for (const auto& g : c.gap_ack_blocks)
              s += fmt::format("\n gap ack: {} - {}", g.start, g.end);
            return s;
          },
          [&](const ChunkHeartbeat&) { return head; },
          [&](const ChunkHeartbeatAck&) { return head; },
          [&](const ChunkAbort& c) { return head + causes_text(c.error_causes); },
          [&](const ChunkError& c) { return head + causes_text(c.error_causes); },
          [&](const ChunkShutdown&) { return head; }, [&](const ChunkShutdownAck&) { return head; },
          [&](const ChunkCookieEcho&) { return head; }, [&](const ChunkCookieAck&) { return head; },
          [&](const ChunkShutdownComplete&) { return head; },
          [&](const ChunkReconfig& c) {
            std::string s;
            // Only the parameters that are present are shown; with neither, the text is empty.
            if (c.param_a) s += "Param A:\n " + c.param_a->display();
            if (c.param_b) s += "Param B:\n " + c.param_b->display();
            return s;
          },
          [&](const ChunkForwardTsn& c) {
            std::string s = fmt::format("{}\nNew Cumulative TSN: {}", head, c.new_cumulative_tsn);
            for (const auto& st : c.streams)
              s += fmt::format("\n - si={}, ssn={}", st.identifier, st.sequence);
            return s;
          },
          [&](const ChunkUnknown& c) {
            return "ChunkUnknown( " + head + " " + byte_string(c.value) + " )";
          }},
      static_cast<const ChunkVariant&>(*this));
}

// Shows each alternative as its type name followed by its fields. In the fmt strings a doubled
// brace prints a single one, while the texts joined with + use plain braces.
std::string Chunk::debug() const {
  // Shared by the alternatives that carry parameters; an empty list prints as [].
  auto params = [](const std::vector<Param>& ps) {
    return "[" + join(ps.begin(), ps.end(), ", ", [](const Param& p) { return p.debug(); }) + "]";
  };
  auto causes = [](const std::vector<ErrorCause>& cs) {
    return "[" +
           join(cs.begin(), cs.end(), ", ",
                [](const ErrorCause& e) {
                  return fmt::format("ErrorCause {{ code: ErrorCauseCode({}), raw: {} }}", e.code,
                                     byte_string(e.raw));
                }) +
           "]";
  };
  return std::visit(
      Overload{
          [](const ChunkPayloadData& c) {
            // Includes the sending state next to the wire fields. `flags` may be null, and then
            // abandoned and all_inflight both print as false; the test has to come before the
            // loads.
            return fmt::format(
                "ChunkPayloadData {{ unordered: {}, beginning_fragment: {}, ending_fragment: {}, "
                "immediate_sack: {}, tsn: {}, stream_identifier: {}, stream_sequence_number: {}, "
                "payload_type: {}, user_data: {}, acked: {}, miss_indicator: {}, nsent: {}, "
                "sent_seq: {}, abandoned: {}, all_inflight: {}, retransmit: {} }}",
                c.unordered, c.beginning_fragment, c.ending_fragment, c.immediate_sack, c.tsn,
                c.stream_identifier, c.stream_sequence_number,
                static_cast<std::uint32_t>(c.payload_type), byte_string(c.user_data), c.acked,
                c.miss_indicator, c.nsent, c.sent_seq, c.flags && c.flags->abandoned.load(),
                c.flags && c.flags->all_inflight.load(), c.retransmit);
          },
          [&](const ChunkInit& c) {
            return fmt::format(
                "ChunkInit {{ is_ack: {}, initiate_tag: {}, advertised_receiver_window_credit: {}, "
                "num_outbound_streams: {}, num_inbound_streams: {}, initial_tsn: {}, params: {} }}",
                c.is_ack, c.initiate_tag, c.advertised_receiver_window_credit,
                c.num_outbound_streams, c.num_inbound_streams, c.initial_tsn, params(c.params));
          },
          [](const ChunkSelectiveAck& c) {
            return fmt::format(
                "ChunkSelectiveAck {{ cumulative_tsn_ack: {}, advertised_receiver_window_credit: "
                "{}, "
                "gap_ack_blocks: [{}], duplicate_tsn: [{}] }}",
                c.cumulative_tsn_ack, c.advertised_receiver_window_credit,
                join(c.gap_ack_blocks.begin(), c.gap_ack_blocks.end(), ", ",
                     [](const GapAckBlock& g) {
                       return fmt::format("GapAckBlock {{ start: {}, end: {} }}", g.start, g.end);
                     }),
                join(c.duplicate_tsn.begin(), c.duplicate_tsn.end(), ", ",
                     [](std::uint32_t d) { return std::to_string(d); }));
          },
          [&](const ChunkHeartbeat& c) {
            return "ChunkHeartbeat { params: " + params(c.params) + " }";
          },
          [&](const ChunkHeartbeatAck& c) {
            return "ChunkHeartbeatAck { params: " + params(c.params) + " }";
          },
          [&](const ChunkAbort& c) {
            return "ChunkAbort { error_causes: " + causes(c.error_causes) + " }";
          },
          [&](const ChunkError& c) {
            return "ChunkError { error_causes: " + causes(c.error_causes) + " }";
          },
          [](const ChunkShutdown& c) {
            return fmt::format("ChunkShutdown {{ cumulative_tsn_ack: {} }}", c.cumulative_tsn_ack);
          },
          [](const ChunkShutdownAck&) { return std::string("ChunkShutdownAck"); },
          [](const ChunkCookieEcho& c) {
            return "ChunkCookieEcho { cookie: " + byte_string(c.cookie) + " }";
          },
          [](const ChunkCookieAck&) { return std::string("ChunkCookieAck"); },
          [](const ChunkShutdownComplete&) { return std::string("ChunkShutdownComplete"); },
          [](const ChunkReconfig& c) {
            // An absent parameter prints as None and a present one as Some(...), so the two cannot
            // be confused.
            return fmt::format(
                "ChunkReconfig {{ param_a: {}, param_b: {} }}",
                c.param_a ? "Some(" + c.param_a->debug() + ")" : std::string("None"),
                c.param_b ? "Some(" + c.param_b->debug() + ")" : std::string("None"));
          },
          [](const ChunkForwardTsn& c) {
            return fmt::format(
                "ChunkForwardTsn {{ new_cumulative_tsn: {}, streams: [{}] }}", c.new_cumulative_tsn,
                join(c.streams.begin(), c.streams.end(), ", ", [](const ChunkForwardTsnStream& s) {
                  return fmt::format("ChunkForwardTsnStream {{ identifier: {}, sequence: {} }}",
                                     s.identifier, s.sequence);
                }));
          },
          [](const ChunkUnknown& c) {
            // Prints the header as it was parsed, including its stored value_length, rather than
            // one worked out from the value.
            return fmt::format(
                "ChunkUnknown {{ hdr: ChunkHeader {{ typ: {}, flags: {}, value_length: {} }}, "
                "value: {} }}",
                c.hdr.typ.debug(), c.hdr.flags, c.hdr.value_length, byte_string(c.value));
          }},
      static_cast<const ChunkVariant&>(*this));
}

}  // namespace chansctp
