#include "jvq_common/webrtc/endpoint.hpp"

#include <gtest/gtest.h>

#include "jvq_common/base/base64.hpp"

namespace jvq_common::webrtc {
namespace {

std::string b64(std::string_view s) { return base64::encode(s); }

std::string json_of(const std::string& endpoint) {
  auto j = webrtc_endpoint_decode(endpoint);
  EXPECT_TRUE(j) << j.error().message;
  return j.value_or("");
}

constexpr std::string_view kSdp =
    "v=0\no=- 1 2 IN IP4 127.0.0.1\ns=-\nt=0 0\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\n"
    "a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host\n"
    "a=fingerprint:sha-256 AB:CD\n"
    "a=end-of-candidates\n";

TEST(WebRtcEndpoint, EncodeWritesTheDocumentAsSpecifiedAndDropsCandidates) {
  auto offer = webrtc_endpoint_encode({SdpType::Offer, std::string(kSdp)}, false);
  ASSERT_TRUE(offer);
  ASSERT_TRUE(offer->starts_with("webrtc://"));
  const std::string sdp =
      "v=0\\r\\no=- 1 2 IN IP4 127.0.0.1\\r\\ns=-\\r\\nt=0 0\\r\\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\\r\\n"
      "a=fingerprint:sha-256 AB:CD\\r\\n";
  EXPECT_EQ(json_of(*offer), "{\"ice_policy\":\"all\",\"sdp\":\"" + sdp + "\",\"type\":\"offer\"}");
  auto answer = webrtc_endpoint_encode({SdpType::Answer, std::string(kSdp)}, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(json_of(*answer), "{\"sdp\":\"" + sdp + "\",\"type\":\"answer\"}");
}

TEST(WebRtcEndpoint, LineSplitting) {
  struct Case {
    std::string sdp, written;
  } cases[] = {
      {"", ""},
      {"a", "a\\r\\n"},
      {"a\r\nb", "a\\r\\nb\\r\\n"},
      {"a\n\nb\n", "a\\r\\n\\r\\nb\\r\\n"},  // empty lines stay
      {"a\r", "a\\r\\r\\n"},                 // a CR not before LF is part of the line
      {"a=end-of-candidates-ish\nx\n", "x\\r\\n"},
  };
  for (const auto& c : cases) {
    auto e = webrtc_endpoint_encode({SdpType::Unspecified, c.sdp}, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(json_of(*e), "{\"sdp\":\"" + c.written + "\",\"type\":\"Unspecified\"}") << c.sdp;
  }
}

TEST(WebRtcEndpoint, EscapesAndNonAscii) {
  auto e = webrtc_endpoint_encode({SdpType::Rollback, "s=\"\\\x01\xc3\xa9"}, true);
  ASSERT_TRUE(e);
  EXPECT_EQ(json_of(*e), "{\"sdp\":\"s=\\\"\\\\\\u0001\xc3\xa9\\r\\n\",\"type\":\"rollback\"}");
  EXPECT_FALSE(webrtc_endpoint_encode({SdpType::Offer, "s=\xff"}, true));
}

TEST(WebRtcEndpoint, DecodeRefusals) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "Invalid WebRTC endpoint format"},
      {"webrtc:/", "Invalid WebRTC endpoint format"},
      {"WEBRTC://" + b64("{}"), "Invalid WebRTC endpoint format"},
      {"webrtc:/" + b64("{}"), "Invalid WebRTC endpoint format"},
      {"webrtc://e30", "Failed to decode Base64 SDP"},     // "{}" without its padding
      {"webrtc://e30=\n", "Failed to decode Base64 SDP"},  // trailing newline
      {"webrtc://e3 0=", "Failed to decode Base64 SDP"},
      {"webrtc://e31=", "Failed to decode Base64 SDP"},   // leftover bits set
      {"webrtc://-_-_", "Failed to decode Base64 SDP"},   // URL-safe alphabet
      {"webrtc://e30==", "Failed to decode Base64 SDP"},  // surplus padding
      {"webrtc://" + b64("\xff\xfe"), "Failed to convert decoded bytes to UTF-8"},
  };
  for (const auto& c : cases) {
    auto r = webrtc_endpoint_decode(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error) << c.text;
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
  }
  EXPECT_EQ(json_of("webrtc://"), "");
  EXPECT_EQ(json_of("webrtc://" + b64("{}")), "{}");
}

TEST(WebRtcEndpoint, SessionDescriptionReading) {
  struct Good {
    std::string json;
    SessionDescription want;
  } good[] = {
      {R"({"sdp":"v=0","type":"offer","ice_policy":"all"})", {SdpType::Offer, "v=0"}},
      {R"(["offer","v=0"])", {SdpType::Offer, "v=0"}},
      {R"( {"type":"Unspecified","sdp":"","x":{"type":1,"type":2}} )", {SdpType::Unspecified, ""}},
      {R"({"type":"rollback","sdp":"a"})", {SdpType::Rollback, "a"}},
  };
  for (const auto& g : good) {
    auto d = parse_session_description(g.json);
    ASSERT_TRUE(d) << g.json << ": " << d.error().message;
    EXPECT_EQ(*d, g.want) << g.json;
  }
  struct Bad {
    std::string json, error;
  } bad[] = {
      {R"({"type":"Offer","sdp":"v=0"})", "unknown description type \"Offer\""},
      {R"({"type":"offer"})", "missing member \"sdp\""},
      {R"({"sdp":""})", "missing member \"type\""},
      {R"({"type":"offer","sdp":"","type":"answer"})", "duplicate member \"type\""},
      {R"({"type":"offer","sdp":"","sdp":""})", "duplicate member \"sdp\""},
      {R"(["offer"])", "expected an object with \"type\" and \"sdp\" or an array of the two"},
      {R"({"type":1,"sdp":""})", "\"type\" is not a string"},
      {R"({"type":"offer","sdp":""} x)",
       "parse error at line 1, column 27: syntax error while parsing value - invalid literal; last "
       "read: "
       "'\"\"} x'; expected end of input"},
  };
  for (const auto& b : bad) {
    auto d = parse_session_description(b.json);
    ASSERT_FALSE(d) << b.json;
    EXPECT_NE(d.error().message.find(b.error), std::string::npos) << d.error().message;
  }
  auto syntax = parse_session_description("{\n  \"type\": offer}");
  ASSERT_FALSE(syntax);
  EXPECT_NE(syntax.error().message.find("line 2, column "), std::string::npos)
      << syntax.error().message;
  // 128 levels of nesting are read, the 129th is refused.
  auto nested = [](int levels) {
    return "{\"type\":\"offer\",\"sdp\":\"\",\"x\":" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_session_description(nested(128)));
  auto deep = parse_session_description(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
}

TEST(WebRtcEndpoint, EncodeDecodeReadGivesTheDescriptionBack) {
  SessionDescription d{SdpType::Answer, std::string(kSdp)};
  auto endpoint = webrtc_endpoint_encode(d, false);
  ASSERT_TRUE(endpoint);
  auto back = parse_session_description(json_of(*endpoint));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->type, SdpType::Answer);
  EXPECT_EQ(back->sdp,
            "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
            "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=fingerprint:sha-256 AB:CD\r\n");
}

TEST(WebRtcEndpoint, FingerprintLookup) {
  const std::string head = "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
  const std::string differ = "SDP session and media fingerprints differ";
  struct Case {
    std::string sdp;
    std::optional<std::string> fingerprint;
    std::string error = "SDP fingerprint attribute not found";
  } cases[] = {
      {head + "a=fingerprint:sha-256 00:AA\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
              "a=fingerprint:sha-256 00:AA\r\n",
       "sha-256 00:AA"},
      {head + "a=fingerprint:sha-256 00:AA\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
              "a=fingerprint:sha-256 11:BB\r\n",
       std::nullopt, differ},
      // A later section counts too: a reader may take any of them.
      {head + "a=fingerprint:sha-256 00:AA\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
              "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=fingerprint:sha-256 11:BB\r\n",
       std::nullopt, differ},
      {head + "a=fingerprint:sha-256 00:AA\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
              "a=fingerprint:sha-256 CC\r\n",
       "sha-256 00:AA"},  // no data channel there
      {head +
           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=fingerprint:SHA-256 aa:bb \r\n",
       "SHA-256 aa:bb "},  // exactly as written
      {head + "a=fingerprint\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
              "a=fingerprint:x\r\n",
       "x"},  // a session attribute without a value moves the search to the sections
      {head + "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=fingerprint\r\n"
              "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=fingerprint:second\r\n",
       "second"},
      {head + "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=fingerprint:sha-256 CC\r\n", std::nullopt},
      {head, std::nullopt},
  };
  for (const auto& c : cases) {
    auto f = sdp_fingerprint(c.sdp);
    if (c.fingerprint) {
      ASSERT_TRUE(f) << f.error().message;
      EXPECT_EQ(*f, *c.fingerprint);
    } else {
      ASSERT_FALSE(f) << *f;
      EXPECT_EQ(f.error().message, c.error);
    }
  }
  auto bad = sdp_fingerprint("not sdp");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "SDP line 1: expected <type>=<value>");
}

}  // namespace
}  // namespace jvq_common::webrtc
