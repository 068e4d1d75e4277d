/*
 * Pins the chunk records to exact bytes, error codes and display strings, using hand-written
 * input. Most parses go through one(), which hands a single chunk to Chunk::unmarshal; the INIT
 * parameter test parses a whole datagram instead, so that a neighbouring chunk is present.
 * Marshalled chunks carry no trailing padding, so wire forms go through padded() before they are
 * parsed back.
 */
#include "chunk/chunk.hpp"

#include <gtest/gtest.h>

#include "format_test_support.hpp"

namespace chansctp {
namespace {

using namespace chansctp::test;
using Code = SctpError::Code;

// A parse of `raw` as one chunk, the chunk followed by nothing else.
[[nodiscard]] SctpResult<Chunk> one(const ByteVec& raw) { return Chunk::unmarshal(Bytes(raw)); }

// Mandatory INIT fields: tag 1, a_rwnd 4096, 10 out / 20 in streams, initial TSN 5.
ByteVec init_value() { return bytes({0, 0, 0, 1, 0, 0, 0x10, 0, 0, 10, 0, 20, 0, 0, 0, 5}); }

// Rows sit just outside a limit where there is one: DATA needs 12 value bytes and gets 11, INIT
// needs 16 and gets 15. The two INIT rows with flags 1 also fix the order of checks: at 15 bytes
// the length error wins, and only at 16 does the flag error show.
TEST(Chunk, ParseErrorTable) {
  struct Case {
    const char* name;
    ByteVec raw;
    Code error;
  };
  // The 12 value bytes fill the fixed part exactly, but the gap count of 3 calls for another 3 * 4
  // = 12 bytes.
  ByteVec sack3 = raw_chunk(3, 0, bytes({0, 0, 0, 1, 0, 0, 0x10, 0, 0, 3, 0, 0}));
  std::vector<Case> cases = {
      {"header too small", bytes({0, 0, 0}), Code::ErrChunkHeaderTooSmall},
      {"data value 11", raw_chunk(0, 0, ByteVec(11, 0)), Code::ErrChunkPayloadSmall},
      {"init value 15 flags 1", raw_chunk(1, 1, ByteVec(15, 0)), Code::ErrChunkValueNotLongEnough},
      {"init value 16 flags 1", raw_chunk(1, 1, ByteVec(16, 0)), Code::ErrChunkTypeInitFlagZero},
      {"init with ipv4 param",
       raw_chunk(1, 0, cat({init_value(), bytes({0, 5, 0, 8, 1, 2, 3, 4})})),
       Code::ErrParamTypeUnhandled},
      {"sack counts past value", sack3, Code::ErrSackSizeNotLargeEnoughInfo},
      {"sack value 11", raw_chunk(3, 0, ByteVec(11, 0)), Code::ErrSackSizeNotLargeEnoughInfo},
      {"heartbeat empty", raw_chunk(4, 0, {}), Code::ErrHeartbeatNotLongEnoughInfo},
      {"heartbeat wrong param", raw_chunk(4, 0, bytes({0, 7, 0, 4})), Code::ErrHeartbeatParam},
      {"shutdown short", raw_chunk(7, 0, bytes({0, 0})), Code::ErrInvalidChunkSize},
      {"abort cause length 3", raw_chunk(6, 0, bytes({0, 1, 0, 3})), Code::ErrErrorCauseTooSmall},
      {"forward tsn short", raw_chunk(192, 0, bytes({0, 0})), Code::ErrChunkTooShort},
      {"forward tsn odd stream bytes", raw_chunk(192, 0, bytes({0, 0, 0, 1, 0, 1})),
       Code::ErrChunkTooShort},
      {"reconfig empty", raw_chunk(130, 0, {}), Code::ErrParamHeaderTooShort},
  };
  // The assertion must come first, since error() is only meaningful on a failed result; a row that
  // parses ends the whole test there.
  for (const auto& c : cases) {
    auto r = one(c.raw);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().code(), c.error) << c.name << ": " << r.error().message();
  }
}

// Calls the record parsers directly, because Chunk::unmarshal picks the parser by type byte and
// would not reach a mismatch. The COOKIE-ACK has an intact header and an empty value, so these
// codes also show that the type is tested before the value length.
TEST(Chunk, WrongTypeErrors) {
  ByteVec cookie_ack = raw_chunk(11, 0, {});
  EXPECT_EQ(ChunkPayloadData::unmarshal(Bytes(cookie_ack)).error(),
            Code::ErrChunkTypeNotPayloadData);
  EXPECT_EQ(ChunkInit::unmarshal(Bytes(cookie_ack)).error(), Code::ErrChunkTypeNotTypeInit);
  EXPECT_EQ(ChunkForwardTsn::unmarshal(Bytes(cookie_ack)).error(), Code::ErrChunkTypeNotForwardTsn);
  EXPECT_EQ(ChunkShutdown::unmarshal(Bytes(cookie_ack)).error(), Code::ErrChunkTypeNotShutdown);
  EXPECT_EQ(ChunkCookieEcho::unmarshal(Bytes(cookie_ack)).error(), Code::ErrChunkTypeNotCookieEcho);
}

TEST(Chunk, DataFieldsAndUnknownPayloadType) {
  // Flags 0x0F set all four bits (1 + 2 + 4 + 8), and the 12 value bytes are the shortest DATA
  // accepted, leaving no user data.
  auto r = one(raw_chunk(0, 0x0F, bytes({0, 0, 1, 0, 0, 9, 0, 4, 0, 0, 0, 0})));
  ASSERT_TRUE(r);
  const auto& d = *r->as<ChunkPayloadData>();
  EXPECT_TRUE(d.unordered && d.beginning_fragment && d.ending_fragment && d.immediate_sack);
  EXPECT_EQ(d.tsn, 256u);
  EXPECT_EQ(d.stream_identifier, 9);
  EXPECT_EQ(d.stream_sequence_number, 4);
  EXPECT_TRUE(d.user_data.empty());
  EXPECT_EQ(d.payload_type, PayloadProtocolIdentifier::Unknown);
  // Payload type 0 does not round-trip. Its field follows 4 header, 4 TSN, 2 stream and 2 sequence
  // bytes, so it fills offsets 12 to 15 and offset 15 is its low byte.
  auto out = r->marshal();
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[15], 58);  // Unknown is written as 58
}

// Type 5 is the heartbeat ack, which is only written here: ChunkHeartbeatAck has no unmarshal, so
// a received one lands in ChunkUnknown like the unassigned types.
TEST(Chunk, UnknownTypesRoundTripWhateverTheirUpperBits) {
  for (int type : {63, 5, 200, 0x7F, 0xFF}) {
    // Five value bytes give a chunk length of 9, padded to 12 for the parse. Getting the 9 bytes
    // back shows that padding stays out of the value and that the flags survive.
    ByteVec raw = raw_chunk(type, 0x5A, bytes({1, 2, 3, 4, 5}));
    auto r = one(padded(raw));
    ASSERT_TRUE(r) << type;
    ASSERT_TRUE(r->as<ChunkUnknown>());
    auto out = r->marshal();
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, raw) << type;
  }
}

TEST(Chunk, SerialisedForms) {
  struct Case {
    const char* name;
    Chunk chunk;
    ByteVec wire;
  };
  // Length 24 on the wire: 4 header, 12 fixed, 4 for the one gap block and 4 for the one duplicate
  // TSN.
  ChunkSelectiveAck sack{7, 0x10000, {{1, 2}}, {9}};
  ChunkForwardTsn fwd{100, {{1, 2}, {3, 4}}};
  ChunkReconfig rc;
  // Parameter A takes 12 bytes and B takes 4 + 12 + 2 = 18, so the chunk length is 4 + 12 + 18 =
  // 34, with no padding counted after the last parameter.
  rc.param_a = Param{ParamReconfigResponse{5, ReconfigResult::SuccessPerformed}};
  rc.param_b = Param{ParamOutgoingResetRequest{1, 2, 3, {7}}};
  ChunkInit init{false,
                 1,
                 0x100000,
                 65535,
                 65535,
                 9,
                 {Param{ParamSupportedExtensions{{ChunkType{130}, ChunkType{192}}}}}};
  // Shutdown complete and abort set tag_reflected, yet their expected flags byte is 0. In the
  // two-cause row the length does count the inner padding: 4 + 5 + 3 + 8 = 20.
  std::vector<Case> cases = {
      {"shutdown ack", ChunkShutdownAck{}, bytes({8, 0, 0, 4})},
      {"shutdown complete", ChunkShutdownComplete{true}, bytes({14, 0, 0, 4})},
      {"abort", ChunkAbort{{ErrorCause{12, {}}}, true}, bytes({6, 0, 0, 8, 0, 12, 0, 4})},
      // Causes are padded between each other, as they are read.
      {"error, two causes",
       ChunkError{{ErrorCause{13, Bytes::copy_of("x")}, ErrorCause{6, Bytes::copy_of("abcd")}}},
       bytes({9, 0, 0, 20, 0, 13, 0, 5, 'x', 0, 0, 0, 0, 6, 0, 8, 'a', 'b', 'c', 'd'})},
      {"sack", sack,
       bytes({3, 0, 0, 24, 0, 0, 0, 7, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 2, 0, 0, 0, 9})},
      {"forward tsn", fwd, bytes({192, 0, 0, 16, 0, 0, 0, 100, 0, 1, 0, 2, 0, 3, 0, 4})},
      {"reconfig", rc, bytes({130, 0, 0,  34, 0, 16, 0, 12, 0, 0, 0, 5, 0, 0, 0, 1, 0,
                              13,  0, 18, 0,  0, 0,  1, 0,  0, 0, 2, 0, 0, 0, 3, 0, 7})},
      {"init", init, bytes({1,    0,    0,    26, 0, 0, 0, 1,    0, 0x10, 0, 0,   0xFF,
                            0xFF, 0xFF, 0xFF, 0,  0, 0, 9, 0x80, 8, 0,    6, 130, 192})},
  };
  for (const auto& c : cases) {
    auto out = c.chunk.marshal();
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(*out, c.wire) << c.name;
    // The second direction compares bytes, not records, as fields such as tag_reflected are lost
    // on the wire.
    auto back = one(padded(c.wire));
    ASSERT_TRUE(back) << c.name << ": " << back.error().message();
    EXPECT_EQ(back->marshal().value(), c.wire) << c.name;
  }
}

// A heartbeat ack must hold one parameter, and it must be heartbeat info; a reconfig must have
// param_a. The last chunk is the control, differing from the failing acks only in the number or
// kind of its parameters.
TEST(Chunk, SerialisationErrors) {
  Param hb{ParamHeartbeatInfo{Bytes::copy_of("abcd")}};
  Chunk two(ChunkHeartbeatAck{{hb, hb}});
  Chunk wrong(ChunkHeartbeatAck{{Param(ParamForwardTsnSupported())}});
  Chunk no_a(ChunkReconfig{});
  Chunk good(ChunkHeartbeatAck{{hb}});
  EXPECT_EQ(two.marshal().error(), Code::ErrHeartbeatAckParams);
  EXPECT_EQ(wrong.marshal().error(), Code::ErrHeartbeatAckNotHeartbeatInfo);
  EXPECT_EQ(no_a.marshal().error(), Code::ErrChunkReconfigInvalidParamA);
  EXPECT_EQ(good.marshal().value(), bytes({5, 0, 0, 12, 0, 1, 0, 8, 'a', 'b', 'c', 'd'}));
}

TEST(Chunk, InitCheckOrder) {
  // Each checked field is at its lowest accepted value, so one step down in any of them must fail.
  ChunkInit ok{true, 1, 1500, 1, 1, 0, {}};
  EXPECT_TRUE(ok.check());
  // Works on a copy, so changes do not add up between calls. The change must make check() fail,
  // because error() is read without a test.
  auto with = [&](auto f) {
    ChunkInit c = ok;
    f(c);
    return c.check().error().code();
  };
  EXPECT_EQ(with([](ChunkInit& c) { c.advertised_receiver_window_credit = 1499; }),
            Code::ErrInitAdvertisedReceiver1500);
  EXPECT_EQ(with([](ChunkInit& c) { c.num_outbound_streams = 0; }),
            Code::ErrInitOutboundStreamRequestZero);
  EXPECT_EQ(with([](ChunkInit& c) { c.num_inbound_streams = 0; }),
            Code::ErrInitInboundStreamRequestZero);
  // Breaks all the rules at once: tag, window and both stream counts are 0. The tag error must be
  // the one reported.
  EXPECT_EQ(with([](ChunkInit& c) {
              c = ChunkInit{};
              c.is_ack = true;
            }),
            Code::ErrChunkTypeInitInitiateTagZero);
}

TEST(Chunk, InitParametersStayInsideTheChunk) {
  // Forward-TSN-Supported carrying 4 stray value bytes, then a State Cookie; a third
  // chunk follows in the packet.
  ByteVec value = cat({init_value(), bytes({0xC0, 0, 0, 8, 1, 2, 3, 4, 0, 7, 0, 6, 'c', 'k'})});
  // The INIT-ACK value is 16 + 8 + 6 = 30 bytes, padded before the COOKIE-ACK. Skipping only the
  // 4-byte header of the first parameter would read 1, 2, 3, 4 as the next header; running past
  // the chunk would turn padding or the COOKIE-ACK into parameters.
  auto p = parse(datagram(cat({padded(raw_chunk(2, 0, value)), raw_chunk(11, 0, {})})));
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->chunks.size(), 2u);
  const auto& init = *p->chunks[0].as<ChunkInit>();
  ASSERT_EQ(init.params.size(), 2u);
  EXPECT_TRUE(init.params[0].as<ParamForwardTsnSupported>());
  EXPECT_EQ(init.params[1].as<ParamStateCookie>()->cookie, Bytes::copy_of("ck"));
}

TEST(Chunk, DisplayTexts) {
  ChunkSelectiveAck sack{10, 2000, {{1, 2}, {4, 4}}, {3, 5}};
  EXPECT_EQ(Chunk(sack).display(),
            "SACK cumTsnAck=10 arwnd=2000 dupTsn=[3, 5]\n gap ack: 1 - 2\n gap ack: 4 - 4");
  Chunk fwd(ChunkForwardTsn{9, {{1, 2}}});
  Chunk err(ChunkError{{ErrorCause{6, {}}, ErrorCause{99, {}}}});
  EXPECT_EQ(fwd.display(), "FORWARD-TSN\nNew Cumulative TSN: 9\n - si=1, ssn=2");
  EXPECT_EQ(err.display(), "ERROR\n - Unrecognized Chunk Type\n - Unknown CauseCode: 99");
  ChunkPayloadData d;
  d.tsn = 77;
  EXPECT_EQ(Chunk(d).display(), "DATA\n77");
  // The explicit length 3 keeps the NUL in the string, so both the quote and the NUL must come out
  // escaped.
  Chunk unknown(ChunkUnknown{{ChunkType{63}, 0, 3}, Bytes::copy_of(std::string("a\"\0", 3))});
  EXPECT_EQ(unknown.display(), "ChunkUnknown( Unknown ChunkType: 63 b\"a\\\"\\0\" )");
  // Display does not need a valid INIT: a window of 2 would fail check(). No line break separates
  // the last field from "Param 0".
  ChunkInit init{true, 1, 2, 3, 4, 5, {Param{ParamForwardTsnSupported{}}}};
  EXPECT_EQ(Chunk(init).display(),
            "INIT-ACK is_ack: true\n            initiate_tag: 1\n            "
            "advertised_receiver_window_credit: 2\n"
            "            num_outbound_streams: 3\n            num_inbound_streams: 4\n            "
            "initial_tsn: 5"
            "Param 0:\n Forward TSN supported");
  // With param_b unset, no text for it appears. The 6 is the numeric result code, printed before
  // its name.
  ChunkReconfig rc;
  rc.param_a = Param{ParamReconfigResponse{1, ReconfigResult::InProgress}};
  EXPECT_EQ(Chunk(rc).display(), "Param A:\n Re-configuration Response Parameter 1 6: In progress");
  EXPECT_EQ(ChunkType{200}.display(), "Unknown ChunkType: 200");
  EXPECT_EQ(ChunkType{3}.debug(), "ChunkType(3)");
}

}  // namespace
}  // namespace chansctp
