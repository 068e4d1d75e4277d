#include "jvq_common/transport/bytes_codec.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace jvq_common {
namespace {

std::vector<std::uint8_t> header_of(std::size_t n) {
  std::vector<std::uint8_t> h(frame_header_len(n));
  frame_write_header(n, h.data());
  return h;
}

TEST(FrameCodec, HeadersAreShortestLittleEndian) {
  struct Case {
    std::size_t n;
    std::vector<std::uint8_t> header;
  } cases[] = {
      {0, {0x00}},
      {5, {0x14}},
      {63, {0xfc}},
      {64, {0x01, 0x01}},
      {100, {0x91, 0x01}},
      {16383, {0xfd, 0xff}},
      {16384, {0x02, 0x00, 0x01}},
      {20000, {0x82, 0x38, 0x01}},
      {4194303, {0xfe, 0xff, 0xff}},
      {4194304, {0x03, 0x00, 0x00, 0x01}},
      {5000000, {0x03, 0x2d, 0x31, 0x01}},
      {1073741823, {0xff, 0xff, 0xff, 0xff}},
  };
  for (const auto& c : cases) EXPECT_EQ(header_of(c.n), c.header) << c.n;
  EXPECT_EQ(frame_header_len(0x40000000), 0u);
}

TEST(FrameCodec, EncodeAppendsAndRoundTrips) {
  ByteBuf out;
  out.append("x", 1);
  std::vector<std::uint8_t> p(100, 7);
  ASSERT_TRUE(frame_encode(p, out));
  ASSERT_EQ(out.size(), 1 + 2 + 100u);
  out.consume(1);
  FrameCodec codec;
  auto r = codec.decode(out);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->to_vector(), p);
  EXPECT_TRUE(out.empty());
}

TEST(FrameCodec, EncodedPayloadSharesItsSourcesAlignmentInAnEmptyBuffer) {
  std::vector<std::uint8_t> src(4096 + 128);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7);
  struct Case {
    std::size_t offset, len;
  } cases[] = {{0, 1}, {1, 63}, {3, 64}, {17, 1000}, {63, 4096}, {40, 100}};
  for (const auto& c : cases) {
    std::span<const std::uint8_t> payload(src.data() + c.offset, c.len);
    for (bool kept_storage : {false, true}) {
      ByteBuf out;
      if (kept_storage) out.reserve_more(c.len + 4);  // room, but not for any placement
      ASSERT_TRUE(frame_encode(payload, out));
      std::size_t h = frame_header_len(c.len);
      ASSERT_EQ(out.size(), h + c.len);
      EXPECT_EQ((reinterpret_cast<std::uintptr_t>(out.data() + h) -
                 reinterpret_cast<std::uintptr_t>(payload.data())) %
                    64,
                0u)
          << c.offset << " " << c.len;
      FrameCodec codec;
      auto r = codec.decode(out);
      ASSERT_TRUE(r && *r);
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), (*r)->begin(), (*r)->end()));
    }
  }
  // Behind bytes already there, the frame follows them directly.
  ByteBuf out;
  out.append("ab", 2);
  ASSERT_TRUE(frame_encode(std::span<const std::uint8_t>(src.data() + 5, 10), out));
  ASSERT_EQ(out.size(), 2 + 1 + 10u);
  EXPECT_EQ(out[2], 10u << 2);
  EXPECT_TRUE(std::equal(src.begin() + 5, src.begin() + 15, out.begin() + 3));
}

TEST(FrameCodec, OverflowAppendsNothing) {
  // A span over fake memory: the encoder must refuse by length before touching it.
  static std::uint8_t one = 0;
  std::span<const std::uint8_t> huge(&one, 0x40000000);
  ByteBuf out;
  auto r = frame_encode(huge, out);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Overflow");
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
  EXPECT_TRUE(out.empty());
}

TEST(FrameCodec, PartialHeaderConsumesNothingThenAwaitsPayload) {
  FrameCodec codec;
  ByteBuf in;
  in.append("\x02", 1);
  auto r = codec.decode(in);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(in.size(), 1u);
  in.append("\x00\x01", 2);
  r = codec.decode(in);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(codec.pending_payload(), 16384u);
  std::vector<std::uint8_t> body(16384, 1);
  in.append(body);
  r = codec.decode(in);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->size(), 16384u);
}

TEST(FrameCodec, NonShortestHeaderAndBackToBackFrames) {
  FrameCodec codec;
  ByteBuf in;
  // 01 00: two-byte header for an empty payload, then "ab" and "c".
  in.append(
      "\x01\x00\x08"
      "ab\x04"
      "c",
      7);
  auto a = codec.decode(in);
  ASSERT_TRUE(a && *a);
  EXPECT_TRUE((*a)->empty());
  auto b = codec.decode(in);
  ASSERT_TRUE(b && *b);
  EXPECT_EQ((*b)->view(), "ab");
  auto c = codec.decode(in);
  ASSERT_TRUE(c && *c);
  EXPECT_EQ((*c)->view(), "c");
  auto d = codec.decode(in);
  ASSERT_TRUE(d);
  EXPECT_FALSE(*d);
}

TEST(FrameCodec, HugeHeaderReservesBoundedReadAhead) {
  FrameCodec codec(FrameCodec::kHeaderMax);
  ByteBuf in;
  in.append("\xff\xff\xff\xff", 4);
  in.append(std::vector<std::uint8_t>(10, 0));
  auto r = codec.decode(in);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_LE(in.size() + in.spare(), 10 + FrameCodec::kReadAheadMax + 64);
}

TEST(FrameCodec, FramesPastTheCapAreRefused) {
  FrameCodec codec;  // default cap
  ByteBuf in;
  std::vector<std::uint8_t> h(4);
  frame_write_header(FrameCodec::kDefaultMaxFrameLen + 1, h.data());
  in.append(h);
  auto r = codec.decode(in);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Too big packet");
  EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  EXPECT_EQ(in.size(), 4u);  // nothing consumed
  // Exactly at the cap is a legitimate frame header.
  FrameCodec c2;
  ByteBuf in2;
  frame_write_header(FrameCodec::kDefaultMaxFrameLen, h.data());
  in2.append(h);
  EXPECT_TRUE(c2.decode(in2));
}

// A whole frame is found where it lies only when decode would hand out the same payload.
TEST(FrameCodec, WholeFrameAtTheFrontAgreesWithDecode) {
  using Found = std::optional<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::string bytes;
    std::size_t cap;
    Found found;
  } cases[] = {
      {"", 100, std::nullopt},
      {"\x08"
       "ab",
       100, Found{{1, 2}}},
      {"\x08"
       "abc",
       100, Found{{1, 2}}},  // the next frame's start follows
      {"\x08"
       "a",
       100, std::nullopt},                               // payload cut off
      {"\x01", 100, std::nullopt},                       // header cut off
      {std::string("\x01\x00", 2), 100, Found{{2, 0}}},  // non-shortest empty frame
      {"\x08"
       "ab",
       1, std::nullopt},  // over the cap: decode reports it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    FrameCodec codec(c.cap);
    ByteBuf in(c.bytes);
    EXPECT_EQ(codec.whole_frame_at(in), c.found);
    auto r = codec.decode(in);
    if (c.found) {
      ASSERT_TRUE(r && *r);
      EXPECT_EQ((*r)->view(), c.bytes.substr(c.found->first, c.found->second));
    } else {
      EXPECT_TRUE(!r || !*r);
    }
  }
  // A frame whose header was consumed is the codec's to finish.
  FrameCodec codec;
  ByteBuf in(
      std::string_view("\x08"
                       "a"));
  ASSERT_TRUE(codec.decode(in));
  in.append("b", 1);
  EXPECT_EQ(codec.whole_frame_at(in), std::nullopt);
}

TEST(ByteBuf, DroppedFrameStorageCarriesTheNextFrameOnlyOnceDropped) {
  FrameCodec codec;
  ByteBuf wire;
  std::vector<std::uint8_t> a(1000, 0xaa), b(1000, 0xbb);
  auto next = [&](const std::vector<std::uint8_t>& p) {
    EXPECT_TRUE(frame_encode(p, wire));
    auto r = codec.decode(wire);
    EXPECT_TRUE(r && *r);
    return std::move(**r);
  };
  ByteBuf fa = next(a);
  // While the first frame lives, the next one gets storage of its own.
  ByteBuf fb = next(b);
  EXPECT_NE(fb.data(), fa.data());
  EXPECT_EQ(fa.to_vector(), a);
  EXPECT_EQ(fb.to_vector(), b);
  // Once a frame is dropped, its storage carries the next one (from the same source,
  // so at the same place in it).
  const std::uint8_t* storage = fb.data();
  fb = ByteBuf();
  ByteBuf fc = next(b);
  EXPECT_EQ(fc.data(), storage);
  EXPECT_EQ(fc.to_vector(), b);
  EXPECT_EQ(fa.to_vector(), a);
  // A frame dropped by another thread is kept there and freed when that thread ends.
  std::thread([f = std::move(fa)] { EXPECT_EQ(f.size(), 1000u); }).join();
}

}  // namespace
}  // namespace jvq_common
