/*
 * Tests the CRC-32C functions and the packet layer: parsing, serialising, the packet rules and the
 * display text. Most parse inputs go through datagram(), which adds a valid checksum, so each
 * malformed body reaches the chunk code instead of stopping at the checksum test.
 */
#include "packet.hpp"

#include <gtest/gtest.h>

#include <string>

#include "format_test_support.hpp"

namespace chansctp {
namespace {

using namespace chansctp::test;
using Code = SctpError::Code;

// 0xE3069283 is the published CRC-32C result for the digits 1 to 9. After that the two
// implementations are compared with each other, including on empty input and on lengths just
// around 8 bytes.
TEST(Crc32c, StandardCheckValueAndPathsAgree) {
  std::string s = "123456789";
  std::span<const std::uint8_t> d(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  EXPECT_EQ(crc32c(d), 0xE3069283u);
  EXPECT_EQ(crc32c_bytewise(d), 0xE3069283u);
  ByteVec big(5000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (std::size_t len : {0, 1, 7, 8, 9, 63, 4999})
    EXPECT_EQ(crc32c(std::span(big.data(), len)), crc32c_bytewise(std::span(big.data(), len)))
        << len;
}

TEST(Packet, ParseTable) {
  // A DATA chunk with 13 value bytes, so its length field is 17 and it needs 3 bytes of padding to
  // reach 20. Several cases below depend on that odd size.
  ByteVec data1 = raw_chunk(0, 3, bytes({0, 0, 0, 7, 0, 1, 0, 2, 0, 0, 0, 51, 'x'}));
  struct Case {
    const char* name;
    ByteVec raw;
    // nullopt means the parse must succeed; the chunk count is compared only then.
    std::optional<Code> error;
    std::size_t chunks;
  };
  // The bit is flipped after the checksum was computed, so nothing but the checksum is wrong.
  ByteVec bad_crc = datagram({});
  bad_crc[8] ^= 1;
  ByteVec msb_first = datagram({});
  // The two swaps reverse the four checksum bytes, giving the right value in the wrong byte order.
  std::swap(msb_first[8], msb_first[11]);
  std::swap(msb_first[9], msb_first[10]);
  // The total size is a multiple of 4, so only the content of the padding can be refused. The same
  // kind of padding is accepted when another chunk follows, as a later case shows.
  ByteVec nonzero_pad = datagram(cat({data1, bytes({0, 1, 0})}));
  // Offsets explain the size errors. The unpadded chunk ends at 12 + 17 = 29, but the parser
  // advances to 32. Three stray bytes end at 15, short of the 16 needed for a chunk header. A
  // length field of 8 on a chunk of 4 bytes points past the end.
  std::vector<Case> cases = {
      {"empty packet", datagram({}), std::nullopt, 0},
      {"too small", ByteVec(11, 0), Code::ErrPacketRawTooSmall, 0},
      {"checksum", bad_crc, Code::ErrChecksumMismatch, 0},
      {"checksum msb first", msb_first, Code::ErrChecksumMismatch, 0},
      {"last chunk unpadded", datagram(data1), Code::ErrParseSctpChunkNotEnoughData, 0},
      {"last chunk padded", datagram(padded(data1)), std::nullopt, 1},
      {"non-zero trailing padding", nonzero_pad, Code::ErrChunkHeaderPaddingNonZero, 0},
      {"non-zero padding between chunks",
       datagram(cat({data1, bytes({9, 9, 9}), raw_chunk(11, 0, {})})), std::nullopt, 2},
      {"three stray bytes", datagram(bytes({1, 2, 3})), Code::ErrParseSctpChunkNotEnoughData, 0},
      {"chunk length below 4", datagram(raw_chunk(11, 0, {}, 3)), Code::ErrChunkHeaderInvalidLength,
       0},
      {"chunk length past end", datagram(raw_chunk(11, 0, {}, 8)),
       Code::ErrChunkHeaderInvalidLength, 0},
      // Bundled chunks parse within their own length fields.
      {"forward tsn then sack",
       datagram(cat({raw_chunk(192, 0, bytes({0, 0, 0, 9, 0, 1, 0, 2})),
                     raw_chunk(3, 0, bytes({0, 0, 0, 9, 0, 0, 0x10, 0, 0, 0, 0, 0}))})),
       std::nullopt, 2},
      {"abort with cause then chunk",
       datagram(cat({raw_chunk(6, 0, bytes({0, 12, 0, 4})), raw_chunk(11, 0, {})})), std::nullopt,
       2},
      {"shutdown then chunk",
       datagram(cat({raw_chunk(7, 0, bytes({0, 0, 0, 1})), raw_chunk(11, 0, {})})), std::nullopt,
       2},
      {"heartbeat with trailing value bytes",
       datagram(cat({raw_chunk(4, 0, bytes({0, 1, 0, 8, 1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9, 9})),
                     raw_chunk(11, 0, {})})),
       std::nullopt, 2},
  };
  for (const auto& c : cases) {
    auto p = parse(c.raw);
    if (c.error) {
      ASSERT_FALSE(p) << c.name;
      EXPECT_EQ(p.error().code(), *c.error) << c.name << ": " << p.error().message();
    } else {
      ASSERT_TRUE(p) << c.name << ": " << p.error().message();
      EXPECT_EQ(p->chunks.size(), c.chunks) << c.name;
    }
  }
}

// Uses one byte of user data so that padding is needed, and checks both that it is written as
// zeros and that the parsed chunk does not take it in as data.
TEST(Packet, MarshalRoundTripAndLayout) {
  Packet p;
  p.source_port = 5000;
  p.destination_port = 5001;
  p.verification_tag = 0xDEADBEEF;
  ChunkPayloadData d;
  d.tsn = 42;
  d.beginning_fragment = d.ending_fragment = true;
  d.payload_type = PayloadProtocolIdentifier::Binary;
  d.user_data = Bytes::copy_of("z");
  p.chunks.push_back(d);
  auto raw = p.marshal();
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), 32u);  // 12 header + 17 chunk + 3 padding
  EXPECT_EQ((*raw)[29], 0);
  EXPECT_EQ((*raw)[31], 0);
  auto back = Packet::unmarshal(Bytes(*raw));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->verification_tag, 0xDEADBEEFu);
  const auto* d2 = back->chunks.at(0).as<ChunkPayloadData>();
  ASSERT_TRUE(d2);
  EXPECT_EQ(d2->tsn, 42u);
  EXPECT_EQ(d2->user_data, Bytes::copy_of("z"));
  EXPECT_TRUE(d2->beginning_fragment && d2->ending_fragment && !d2->unordered);
}

// The cookie ack serialises first and the empty reconfig chunk then fails, so bytes have already
// been appended when the error occurs. The buffer must shrink back to the one byte it held before
// the call.
TEST(Packet, FailedChunkSerialisationReturnsNoBytes) {
  Packet p;
  p.source_port = p.destination_port = 1;
  p.chunks.push_back(ChunkCookieAck{});
  p.chunks.push_back(ChunkReconfig{});
  std::vector<std::uint8_t> out = {7};
  auto r = p.marshal_to(out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), Code::ErrChunkReconfigInvalidParamA);
  EXPECT_EQ(out.size(), 1u);
}

TEST(Packet, CheckRules) {
  auto with = [](std::uint16_t sp, std::uint16_t dp, std::uint32_t tag, std::vector<Chunk> cs) {
    Packet p;
    p.source_port = sp;
    p.destination_port = dp;
    p.verification_tag = tag;
    p.chunks = std::move(cs);
    return p.check();
  };
  ChunkInit init;
  ChunkInit ack;
  ack.is_ack = true;
  EXPECT_TRUE(with(1, 1, 0, {}));
  // With both ports zero the source port is reported, because it is tested first.
  EXPECT_EQ(with(0, 0, 0, {}).error(), Code::ErrSctpPacketSourcePortZero);
  EXPECT_EQ(with(1, 0, 0, {}).error(), Code::ErrSctpPacketDestinationPortZero);
  EXPECT_TRUE(with(1, 1, 0, {init}));
  EXPECT_EQ(with(1, 1, 1, {init}).error(), Code::ErrInitChunkVerifyTagNotZero);
  // An INIT ACK may carry a non-zero tag, although it shares its type with INIT.
  EXPECT_TRUE(with(1, 1, 7, {ack}));
  // The tag is zero here, so only the bundling rule can fail.
  EXPECT_EQ(with(1, 1, 0, {init, ChunkPayloadData{}}).error(), Code::ErrInitChunkBundled);
}

TEST(Packet, Display) {
  Packet p;
  p.source_port = 1;
  p.destination_port = 2;
  p.verification_tag = 3;
  p.chunks.push_back(ChunkCookieAck{});
  p.chunks.push_back(ChunkShutdown{});
  // Chunks are joined without a separator or line break, which the expected text pins down.
  EXPECT_EQ(
      p.display(),
      "Packet:\n        source_port: 1\n        destination_port: 2\n        verification_tag: 3\n"
      "        Chunk: COOKIE-ACKChunk: SHUTDOWN");
}

}  // namespace
}  // namespace chansctp
