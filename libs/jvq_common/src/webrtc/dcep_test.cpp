#include "jvq_common/webrtc/dcep.hpp"

#include <gtest/gtest.h>

namespace jvq_common::webrtc {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Dcep, OpenBytesBothWays) {
  // A partially reliable, unordered "media" channel: one transmission per message.
  DcepOpen media{{DcepReliability::Rexmit, true}, 256, 0, "media", ""};
  const Bytes wire = {0x03, 0x81, 0x01, 0x00, 0,   0,   0,   0,  0x00,
                      0x05, 0x00, 0x00, 'm',  'e', 'd', 'i', 'a'};
  EXPECT_EQ(encode_dcep(media).value(), wire);
  EXPECT_EQ(std::get<DcepOpen>(parse_dcep(wire).value()), media);

  DcepOpen timed{{DcepReliability::Timed, false}, 0, 0x01020304, "b", "p"};
  const Bytes timed_wire = {0x03, 0x02, 0, 0, 1, 2, 3, 4, 0, 1, 0, 1, 'b', 'p'};
  EXPECT_EQ(encode_dcep(timed).value(), timed_wire);
  EXPECT_EQ(std::get<DcepOpen>(parse_dcep(timed_wire).value()), timed);

  EXPECT_EQ(encode_dcep(DcepAck{}).value(), Bytes{0x02});
  EXPECT_TRUE(std::holds_alternative<DcepAck>(parse_dcep(Bytes{0x02}).value()));
}

TEST(Dcep, ChannelTypes) {
  for (std::uint8_t t : {0x00, 0x01, 0x02, 0x80, 0x81, 0x82}) {
    Bytes wire = {0x03, t, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto m = parse_dcep(wire);
    ASSERT_TRUE(m) << int(t);
    EXPECT_EQ(std::get<DcepOpen>(*m).channel_type.wire(), t);
  }
}

TEST(Dcep, Refusals) {
  struct Case {
    Bytes bytes;
    std::string error;
  } cases[] = {
      {{}, "DCEP message is empty"},
      {{0x01}, "unknown DCEP message type 0x01"},
      {{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "DCEP open message is too short"},
      {{0x03, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown DCEP channel type 0x03"},
      {{0x03, 0x83, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown DCEP channel type 0x83"},
      {{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 'a'},
       "DCEP open message lengths exceed its size"},
      {{0x03, 0x00, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff},
       "DCEP open message lengths exceed its size"},
  };
  for (const auto& c : cases) {
    auto r = parse_dcep(c.bytes);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
  DcepOpen long_label{{}, 0, 0, std::string(65536, 'x'), ""};
  EXPECT_FALSE(encode_dcep(long_label));
}

}  // namespace
}  // namespace jvq_common::webrtc
