/*
 * Checks the SDP code from text to tree to DataSection and back. kOffer is the accepted sample
 * shared by the first two tests, a third sends a locally built section through writing and
 * parsing, and the last two are tables of refused inputs with the exact message expected for each.
 */
#include "jvq_common/webrtc/sdp.hpp"

#include <gtest/gtest.h>

namespace jvq_common::webrtc {
namespace {

// An offer as a browser-style stack writes it: session-level credentials, one bundled
// data-channel section, trickled candidates.
constexpr std::string_view kOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "a=ice-ufrag:Uf1x\r\n"
    "a=ice-pwd:pw0123456789abcdefghijkl\r\n"
    "a=fingerprint:sha-256 0F:A1:3C\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=sctp-port:5000\r\n"
    "a=max-message-size:262144\r\n"
    "a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host\r\n"
    "a=end-of-candidates\r\n";

TEST(Sdp, ReadsAndWritesEveryLine) {
  auto sdp = parse_sdp(kOffer);
  ASSERT_TRUE(sdp) << sdp.error().message;
  // These are v=, o=, s= and t=. The c= line follows m= and so is stored in the media section.
  EXPECT_EQ(sdp->lines.size(), 4u);
  ASSERT_EQ(sdp->media.size(), 1u);
  EXPECT_EQ(sdp->media[0].proto, "UDP/DTLS/SCTP");
  EXPECT_EQ(sdp->media[0].formats, std::vector<std::string>{"webrtc-datachannel"});
  // Byte equality holds because kOffer uses CRLF and single spaces and puts typed lines before
  // attributes in each section, as write_sdp does. Moving c= below an a= line would break this
  // check while the tree comparison below still passed.
  EXPECT_EQ(write_sdp(*sdp), kOffer);
  auto again = parse_sdp(write_sdp(*sdp));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *sdp);
}

// In kOffer the credentials and fingerprint stand above the m= line, so they arrive through the
// fallback; the other values checked here are the section's own.
TEST(Sdp, DataSectionTakesSessionLevelValuesWhenTheSectionHasNone) {
  auto s = read_data_section(parse_sdp(kOffer).value());
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->ice_ufrag, "Uf1x");
  EXPECT_EQ(s->ice_pwd, "pw0123456789abcdefghijkl");
  EXPECT_EQ(s->fingerprint, "sha-256 0F:A1:3C");
  EXPECT_EQ(s->setup, DtlsSetup::ActPass);
  EXPECT_EQ(s->mid, "0");
  EXPECT_EQ(s->sctp_port, 5000);
  EXPECT_EQ(s->max_message_size, 262144u);
  EXPECT_EQ(s->candidates, std::vector<std::string>{"1 1 udp 2122260223 127.0.0.1 50000 typ host"});
  EXPECT_TRUE(s->end_of_candidates);
}

TEST(Sdp, OurDescriptionReadsBack) {
  DataSection mine;
  mine.ice_ufrag = "abcd";
  mine.ice_pwd = "0123456789012345678901";
  mine.fingerprint = "sha-256 01:02";
  mine.setup = DtlsSetup::Active;
  mine.mid = "data";
  mine.max_message_size = kLocalMaxMessageSize;
  // The session id 42 goes only into the o= line, which read_data_section does not look at, so it
  // has no counterpart to compare below.
  auto text = write_sdp(data_channel_sdp(mine, 42));
  EXPECT_NE(text.find("a=group:BUNDLE data\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=ice-options:trickle\r\n"), std::string::npos);
  auto back = read_data_section(parse_sdp(text).value());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->ice_ufrag, mine.ice_ufrag);
  EXPECT_EQ(back->fingerprint, mine.fingerprint);
  EXPECT_EQ(back->setup, DtlsSetup::Active);
  EXPECT_EQ(back->mid, "data");
  EXPECT_EQ(back->max_message_size, kLocalMaxMessageSize);
}

TEST(Sdp, ParseRefusals) {
  // The text is a std::string so that the case with an embedded NUL can give its length: 5 bytes
  // for the v= line and 7 for the s= line make 12. Built without a length, it would stop at the
  // NUL.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "SDP is empty"},
      {"\r\n\r\n", "SDP is empty"},
      {"o=- 1 1 IN IP4 0.0.0.0\r\n", "SDP line 1: a description starts with v=0"},
      {"v=1\r\n", "SDP line 1: a description starts with v=0"},
      {"v=0\r\nno equals\r\n", "SDP line 2: expected <type>=<value>"},
      {"v=0\r\nA=x\r\n", "SDP line 2: expected <type>=<value>"},
      {"v=0\r\na=\r\n", "SDP line 2: attribute without a name"},
      {"v=0\r\nm=application 9\r\n", "SDP line 2: a media line needs media, port and protocol"},
      {std::string("v=0\r\ns=a\0b\r\n", 12), "SDP line 2: control character in value"},
  };
  for (const auto& c : cases) {
    auto r = parse_sdp(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error);
  }
}

// read_data_section reports only the first failure, so each text satisfies the checks that run
// before the one it targets. Fingerprint agreement comes first, then section, credentials,
// fingerprint, setup, port and size; changing that order can change the messages expected here.
TEST(Sdp, DataSectionRefusals) {
  const std::string head = "v=0\r\ns=-\r\n";
  const std::string app = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n";
  const std::string creds = "a=ice-ufrag:u\r\na=ice-pwd:p\r\n";
  struct Case {
    std::string text, error;
  } cases[] = {
      {head + "m=audio 9 RTP/AVP 0\r\n", "SDP has no application section"},
      {head + "m=application 9 DTLS/SCTP 5000\r\n",
       "SDP application section is not a data channel"},
      {head + app + "a=fingerprint:f\r\na=setup:active\r\n", "SDP has no ICE credentials"},
      {head + app + creds + "a=setup:active\r\n", "SDP fingerprint attribute not found"},
      {head + app + creds + "a=fingerprint:f\r\n", "SDP has no DTLS setup attribute"},
      {head + app + creds + "a=fingerprint:f\r\na=setup:holdconn\r\n",
       "SDP DTLS setup is not actpass, active or passive"},
      {head + app + creds + "a=fingerprint:f\r\na=setup:active\r\na=sctp-port:70000\r\n",
       "SDP sctp-port is not a port"},
      {head + app + creds + "a=fingerprint:f\r\na=setup:active\r\na=max-message-size:-1\r\n",
       "SDP max-message-size is not a number"},
      // DTLS would check the section's certificate while the session's names another.
      {head + "a=fingerprint:sha-256 0A\r\n" + app + creds +
           "a=fingerprint:sha-256 0B\r\na=setup:active\r\n",
       "SDP session and media fingerprints differ"},
      {head + "a=fingerprint:sha-256 0a\r\n" + app + creds +
           "a=fingerprint:sha-256 0A\r\na=setup:active\r\n",
       "SDP session and media fingerprints differ"},
  };
  for (const auto& c : cases) {
    // Each text must get through parse_sdp, since value() throws on an error and the refusal under
    // test would not be reached.
    auto r = read_data_section(parse_sdp(c.text).value());
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.error);
  }
}

}  // namespace
}  // namespace jvq_common::webrtc
