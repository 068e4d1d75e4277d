#include "param/param.hpp"

#include <gtest/gtest.h>

#include "format_test_support.hpp"

namespace chansctp {
namespace {

using namespace chansctp::test;
using Code = SctpError::Code;

ByteVec raw_param(int type, const ByteVec& value) {
  ByteVec b =
      bytes({type >> 8, type & 255, int((value.size() + 4) >> 8), int((value.size() + 4) & 255)});
  return cat({b, value});
}

TEST(Param, BuildTable) {
  struct Case {
    const char* name;
    ByteVec raw;
    std::optional<Code> error;
    std::uint16_t type = 0;
    std::size_t value_length = 0;
  };
  std::vector<Case> cases = {
      {"too short", bytes({0, 1, 0}), Code::ErrParamHeaderTooShort},
      {"length below 4", bytes({0, 1, 0, 3}), Code::ErrParamHeaderTooShort},
      {"length past end", bytes({0, 1, 0, 9, 0}), Code::ErrParamHeaderTooShort},
      {"unknown kept", raw_param(0x8001, bytes({1, 2, 3})), std::nullopt, 0x8001, 3},
      {"unknown refused", raw_param(0x4001, {}), Code::ErrParamTypeUnhandled},
      {"ipv4 refused", raw_param(5, bytes({1, 2, 3, 4})), Code::ErrParamTypeUnhandled},
      {"unrecognized refused", raw_param(8, {}), Code::ErrParamTypeUnhandled},
      {"padding kept", raw_param(0x8005, bytes({0, 0})), std::nullopt, 0x8005, 2},
      {"hmac 1 and 3", raw_param(0x8004, bytes({0, 1, 0, 3})), std::nullopt, 0x8004, 4},
      {"hmac 2", raw_param(0x8004, bytes({0, 2})), Code::ErrInvalidAlgorithmType},
      {"hmac odd", raw_param(0x8004, bytes({0, 1, 0, 3, 9})), std::nullopt, 0x8004, 4},
      {"reset request 11", raw_param(13, ByteVec(11, 0)), Code::ErrSsnResetRequestParamTooShort},
      {"reset request 12", raw_param(13, ByteVec(12, 0)), std::nullopt, 13, 12},
      {"reset request 15", raw_param(13, ByteVec(15, 0)), std::nullopt, 13, 14},
      {"response short", raw_param(16, ByteVec(7, 0)), Code::ErrReconfigRespParamTooShort},
      {"forward tsn with value", raw_param(0xC000, bytes({1, 2, 3, 4})), std::nullopt, 0xC000, 0},
  };
  for (const auto& c : cases) {
    auto p = build_param(Bytes(c.raw));
    if (c.error) {
      ASSERT_FALSE(p) << c.name;
      EXPECT_EQ(p.error().code(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(p) << c.name << ": " << p.error().message();
      EXPECT_EQ(p->type_code(), c.type) << c.name;
      EXPECT_EQ(p->value_length(), c.value_length) << c.name;
    }
  }
  EXPECT_EQ(build_param(Bytes(raw_param(0x4001, {}))).error().message(),
            "unhandled ParamType `16385`");
}

TEST(Param, RoundTripsAndWireForms) {
  auto unknown = build_param(Bytes(raw_param(0x8001, bytes({1, 2, 3})))).value();
  EXPECT_EQ(unknown.marshal().value(), raw_param(0x8001, bytes({1, 2, 3})));
  auto resp = build_param(Bytes(raw_param(16, bytes({0, 0, 0, 4, 0, 0, 0, 9})))).value();
  EXPECT_EQ(resp.display(), "Re-configuration Response Parameter 4 Unknown ReconfigResult");
  EXPECT_EQ(resp.marshal().value(), raw_param(16, bytes({0, 0, 0, 4, 0, 0, 0, 7})));
  EXPECT_EQ(Param{ParamForwardTsnSupported{}}.marshal().value(), bytes({0xC0, 0, 0, 4}));

  ByteVec cookie(32, 0xAB);
  auto inner = std::make_shared<const Param>(ParamStateCookie{Bytes(cookie)});
  auto wrapped = Param{ParamUnrecognized{inner}}.marshal().value();
  ASSERT_EQ(wrapped.size(), 40u);
  EXPECT_EQ(wrapped[1], 8);
  EXPECT_EQ(wrapped[3], 40);
  EXPECT_EQ(ByteVec(wrapped.begin() + 4, wrapped.end()), raw_param(7, cookie));
}

TEST(Param, DisplayTexts) {
  auto text = [](auto v) { return Param(std::move(v)).display(); };
  EXPECT_EQ(text(ParamOutgoingResetRequest{1, 2, 3, {4, 5}}),
            "Outgoing SSN Reset Request Parameter 1 2 3 [4, 5]");
  EXPECT_EQ(text(ParamSupportedExtensions{{ChunkType{130}, ChunkType{192}}}),
            "Supported Extensions RECONFIG FORWARD-TSN");
  EXPECT_EQ(
      text(ParamRequestedHmacAlgorithm{{HmacAlgorithm::HmacSha128, HmacAlgorithm::HmacSha256}}),
      "Requested HMAC Algorithm Parameter HMAC SHA-128 HMAC SHA-256");
  EXPECT_EQ(text(ParamStateCookie{Bytes::copy_of("a\n")}), "State Cookie: b\"a\\n\"");
  EXPECT_EQ(text(ParamUnknown{0x8009, Bytes::copy_of(std::string("\x01", 1))}),
            "ParamUnknown( Unknown ParamType b\"\\x01\" )");
  auto inner = std::make_shared<const Param>(ParamHeartbeatInfo{Bytes::copy_of("x")});
  EXPECT_EQ(text(ParamUnrecognized{inner}), "UnrecognizedParamHeartbeat Info b\"x\"");
  EXPECT_EQ(param_type::display(0xC006), "Adaptation Layer Indication");
  EXPECT_EQ(param_type::display(0xC00F), "Unknown ParamType");
}

TEST(ErrorCause, ParseAndWrite) {
  EXPECT_EQ(ErrorCause::unmarshal(Bytes(bytes({0, 1, 0, 3}))).error(), Code::ErrErrorCauseTooSmall);
  EXPECT_EQ(ErrorCause::unmarshal(Bytes(bytes({0, 1, 0}))).error(), Code::ErrErrorCauseTooSmall);
  auto empty = ErrorCause::unmarshal(Bytes(bytes({0, 13, 0, 4}))).value();
  EXPECT_TRUE(empty.raw.empty());
  EXPECT_EQ(empty.display(), "Protocol Violation");
  std::vector<std::uint8_t> out;
  ErrorCause{6, Bytes(bytes({1, 2}))}.marshal_to(out);
  EXPECT_EQ(out, bytes({0, 6, 0, 6, 1, 2}));
}

TEST(SctpErrorValues, DisplayAndDebug) {
  EXPECT_EQ(SctpError::short_buffer(1024).message(), "Short buffer (size: 1024) to be filled");
  EXPECT_EQ(SctpError::short_buffer(1024).debug(), "ErrShortBuffer { size: 1024 }");
  EXPECT_EQ(SctpError::param_type_unhandled(49159).message(), "unhandled ParamType `49159`");
  EXPECT_EQ(SctpError(SctpError::Code::ErrTryAgain).message(), "try again");
  EXPECT_EQ(SctpError(SctpError::Code::ErrTryAgain).debug(), "ErrTryAgain");
  SctpError a(Code::ErrParseParamTypeFailed), b(Code::ErrChunkParseParamTypeFailed);
  EXPECT_EQ(a.message(), b.message());
  EXPECT_NE(a.debug(), b.debug());
  EXPECT_EQ(SctpError::other("x").message(), "x");
  EXPECT_EQ(SctpError::other("x").debug(), "Other(\"x\")");
  EXPECT_EQ(SctpError(Code::ErrMaxDataChannelID).message(), "Max Data Channel ID");
  EXPECT_EQ(static_cast<int>(Code::Other), 98);
}

}  // namespace
}  // namespace chansctp
