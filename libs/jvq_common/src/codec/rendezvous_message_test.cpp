#include "jvq_common/codec/rendezvous_message.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "codec/pb/hex_for_test.hpp"
#include "jvq_common/base/utf8.hpp"

namespace jvq_common {
namespace {

using namespace msg;
using pb::testing::encode_hex;
using pb::testing::hex;
using pb::testing::reencode_hex;

using pb::testing::kMinus1;

TEST(RendezvousMessageCodec, EncodesAsTheWireTablesGive) {
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  };
  RendezvousMessage reg;
  reg.set_register_peer(RegisterPeer{"abc", 1, {}, {}});
  RendezvousMessage reg_neg;
  reg_neg.mutable_register_peer().serial = -1;
  RendezvousMessage nat0;
  nat0.mutable_test_nat_request();
  RendezvousMessage rpr;
  rpr.mutable_register_peer_response();
  RendezvousMessage rpr_true;
  rpr_true.mutable_register_peer_response().request_pk = true;
  RendezvousMessage ok;
  ok.mutable_register_pk_response();
  RendezvousMessage result1;
  result1.mutable_register_pk_response().result = static_cast<RegisterPkResult>(1);

  PunchHoleResponse local;
  local.webrtc_sdp_answer = "a";
  local.set_is_local(false);
  PunchHoleResponse nat_unknown;
  nat_unknown.set_nat_type(NatType::UNKNOWN_NAT);
  RendezvousMessage phr;
  phr.mutable_punch_hole_request();
  PunchHole ph;
  ph.control_permissions.emplace();

  RelayResponse rid;
  rid.webrtc_sdp_answer = "a";
  rid.set_id("");
  RelayResponse rpk;
  rpk.set_pk({});
  RequestRelay to_rendezvous;
  to_rendezvous.id = "p";
  to_rendezvous.uuid = "u";
  to_rendezvous.relay_server = "r";
  to_rendezvous.secure = true;
  to_rendezvous.conn_type = RendezvousConnType::DEFAULT_CONN;
  to_rendezvous.token = "t";
  RequestRelay perms;
  perms.control_permissions.emplace();

  RendezvousMessage nat_resp;
  nat_resp.mutable_test_nat_response();
  RendezvousMessage nat_cu;
  nat_cu.mutable_test_nat_response().cu.emplace();
  ConfigUpdate servers;
  servers.rendezvous_servers = {"a", "", "b"};
  OnlineRequest online;
  online.id = "x";
  OnlineRequest online2;
  online2.peers = {"p", "q"};

  KeyExchange kx;
  kx.keys = {pb::SharedBytes::copy_of(std::string_view("A")),
             pb::SharedBytes::copy_of(std::string_view("B"))};
  kx.version = 1;
  KeyExchange kx_empty;
  kx_empty.keys.emplace_back();
  HttpProxyRequest req;
  req.headers = {HeaderEntry{"a", "1", {}, {}}, HeaderEntry{"a", "2", {}, {}}};
  HttpProxyResponse resp;
  resp.body = pb::SharedBytes::copy_of(std::string_view("\x00\xff", 2));

  const Case cases[] = {
      {"RegisterPeer", encode_hex(reg), "32 07 0A 03 61 62 63 10 01"},
      {"no member", encode_hex(RendezvousMessage{}), ""},
      {"int32 -1", encode_hex(reg_neg), "32 0B 10 " + kMinus1},
      {"UDP NAT test request", encode_hex(nat0), "A2 01 00"},
      {"request_pk false", encode_hex(rpr), "3A 00"},
      {"request_pk true", encode_hex(rpr_true), "3A 02 10 01"},
      {"RegisterPkResponse OK", encode_hex(ok), "82 01 00"},
      {"RegisterPkResponse unnamed result", encode_hex(result1), "82 01 02 08 01"},
      {"IsLocal false after field 12", encode_hex(local), "62 01 61 30 00"},
      {"NatType UNKNOWN_NAT member", encode_hex(nat_unknown), "28 00"},
      {"default PunchHoleRequest", encode_hex(phr), "42 00"},
      {"empty ControlPermissions", encode_hex(ph), "42 00"},
      {"Id empty after field 12", encode_hex(rid), "62 01 61 22 00"},
      {"Pk empty", encode_hex(rpk), "2A 00"},
      {"RequestRelay to the rendezvous server", encode_hex(to_rendezvous),
       "0A 01 70 12 01 75 22 01 72 28 01 42 01 74"},
      {"empty control_permissions", encode_hex(perms), "4A 00"},
      {"TestNatResponse empty", encode_hex(nat_resp), "AA 01 00"},
      {"TestNatResponse empty cu", encode_hex(nat_cu), "AA 01 02 12 00"},
      {"servers with an empty one", encode_hex(servers), "12 01 61 12 00 12 01 62"},
      {"OnlineRequest without peers", encode_hex(online), "0A 01 78"},
      {"OnlineRequest two peers", encode_hex(online2), "12 01 70 12 01 71"},
      {"KeyExchange keys then version", encode_hex(kx), "0A 01 41 0A 01 42 10 01"},
      {"KeyExchange empty key", encode_hex(kx_empty), "0A 00"},
      {"headers in order", encode_hex(req), "1A 06 0A 01 61 12 01 31 1A 06 0A 01 61 12 01 32"},
      {"response body only", encode_hex(resp), "1A 02 00 FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(RendezvousMessageCodec, ParsesAsTheMergeRulesSay) {
  using Fn = std::string (*)(std::string_view);
  const Fn rv = &reencode_hex<RendezvousMessage>;
  const pb::testing::ReencodeCase cases[] = {
      {"empty input", rv, "", ""},
      {"field 6 as varint is unknown", rv, "30 01", "30 01"},
      {"last member wins", rv, "A2 01 00 42 00", "42 00"},
      {"member replaced, not merged", rv, "32 03 0A 01 61 32 02 10 02", "32 02 10 02"},
      {"int32 2^31 fails", rv, "32 06 10 80 80 80 80 08", "FAIL"},
      {"unnamed enum kept", rv, "42 02 10 07", "42 02 10 07"},
      {"RDP kept", rv, "42 02 20 03", "42 02 20 03"},
      {"unnamed conn type kept", rv, "42 02 20 09", "42 02 20 09"},
      {"string with byte FF fails", rv, "32 03 0A 01 FF", "FAIL"},
      {"bytes with byte FF pass", rv, "7A 03 12 01 FF", "7A 03 12 01 FF"},
      {"length one past the end", rv, "32 06 0A 03 61 62 63", "FAIL"},
      {"version 2^32 fails", rv, "CA 01 06 10 80 80 80 80 10", "FAIL"},
      {"version 5 kept", rv, "CA 01 02 10 05", "CA 01 02 10 05"},
      {"candidate not UTF-8", rv, "EA 01 03 22 01 FF", "FAIL"},
      {"NatType then IsLocal", &reencode_hex<PunchHoleResponse>, "28 01 30 01", "30 01"},
      {"Id then Pk", &reencode_hex<RelayResponse>, "22 01 61 2A 01 62", "2A 01 62"},
      {"servers keep order", &reencode_hex<ConfigUpdate>, "12 01 61 12 00 12 01 62",
       "12 01 61 12 00 12 01 62"},
  };
  pb::testing::expect_reencodes(cases);
}

// Encoding reads and writes the remembered sizes of a shared message: two threads may
// encode it at once (the thread sanitizer sees a race on a plain size).
TEST(RendezvousMessageCodec, TwoThreadsEncodeOneSharedMessage) {
  RendezvousMessage m;
  auto& update = m.mutable_configure_update();
  update.serial = 3;
  for (int i = 0; i < 50; ++i)
    update.rendezvous_servers.push_back("rs" + std::to_string(i) + ".example:21116");
  const auto want = rendezvous_message_to_bytes(m);
  std::vector<std::vector<std::uint8_t>> got(2);
  {
    std::vector<std::jthread> threads;
    for (auto& out : got)
      threads.emplace_back([&m, &out] {
        for (int i = 0; i < 200; ++i) out = rendezvous_message_to_bytes(m);
      });
  }
  for (const auto& out : got) EXPECT_EQ(out, want);
}

// A string field takes well-formed UTF-8 only: no overlong forms, no surrogates,
// nothing above U+10FFFF, every continuation byte in its place. The first bytes at the
// edges of each range, alone and after a run of eight ASCII bytes (read a word at a time).
TEST(RendezvousMessageCodec, StringFieldsTakeOnlyWellFormedUtf8) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"C0 80", false},       {"C1 BF", false},       {"C2 80", true},       {"DF BF", true},
      {"E0 80 80", false},    {"E0 9F BF", false},    {"E0 A0 80", true},    {"EC BF BF", true},
      {"ED 9F BF", true},     {"ED A0 80", false},    {"ED BF BF", false},   {"EE 80 80", true},
      {"F0 80 80 80", false}, {"F0 8F BF BF", false}, {"F0 90 80 80", true}, {"F4 8F BF BF", true},
      {"F4 90 80 80", false}, {"F5 80 80 80", false}, {"FF", false},         {"80", false},
      {"E2 82", false},       {"E2 28 A1", false},    {"E2 82 28", false},   {"F0 90 80 28", false},
  };
  for (const auto& c : cases) {
    for (const char* prefix : {"", "41 41 41 41 41 41 41 41 "}) {
      const auto value = hex(std::string(prefix) + c.text);
      // RegisterPeer (field 6) whose id (field 1) holds the bytes.
      std::vector<std::uint8_t> in = {0x32, static_cast<std::uint8_t>(value.size() + 2), 0x0A,
                                      static_cast<std::uint8_t>(value.size())};
      in.insert(in.end(), value.begin(), value.end());
      auto m = rendezvous_message_parse(in);
      EXPECT_EQ(m.has_value(), c.valid) << prefix << c.text;
      if (!c.valid && !m) {
        EXPECT_EQ(m.error().message, pb::parse_error_text(pb::ParseError::BadUtf8));
      }
      // The same bytes where no string is declared are kept as they are: field 2 with
      // wire type 2 is an unknown field.
      in[2] = 0x12;
      EXPECT_TRUE(rendezvous_message_parse(in)) << prefix << c.text;
    }
  }
}

TEST(RendezvousMessageCodec, ParsedMessageOwnsItsBytes) {
  auto in = hex("7A 03 12 01 41");
  auto m = rendezvous_message_parse(in);
  ASSERT_TRUE(m);
  const auto& uuid = m->register_pk()->uuid;
  in.assign(in.size(), 0);
  EXPECT_EQ(uuid.view(), "A");
}

TEST(RendezvousDebugText, PrintsEveryFieldWithSecretsByLength) {
  const std::string sf = "special_fields: SpecialFields { unknown_fields: [], cached_size: 0 }";
  RendezvousMessage none;
  RendezvousMessage rdp;
  auto& req = rdp.mutable_punch_hole_request();
  req.id = "a\"b";
  req.conn_type = RendezvousConnType::RDP;
  req.token = "secret-token";
  req.socket_addr_v6 = pb::SharedBytes::copy_of(std::string_view("A\0\xff", 3));
  PunchHoleRequest odd;
  odd.conn_type = static_cast<RendezvousConnType>(9);
  PunchHoleResponse failure;
  failure.failure = static_cast<PunchFailure>(1);
  RendezvousMessage cu;
  cu.mutable_configure_update().serial = 2;
  RendezvousMessage hc;
  hc.mutable_hc().token = "abc";
  HttpProxyRequest http;
  http.method = "POST";
  http.headers.resize(2);
  http.body = pb::SharedBytes::copy_of(std::string_view("{\"password\":1}"));
  TestNatResponse nat;
  nat.cu.emplace();

  EXPECT_EQ(fmt_rendezvous_message(none), "RendezvousMessage { union: None, " + sf + " }");
  EXPECT_EQ(
      fmt_rendezvous_message(rdp),
      "RendezvousMessage { union: Some(PunchHoleRequest(PunchHoleRequest { id: \"a\\\"b\", "
      "nat_type: UNKNOWN_NAT, licence_key: <0 bytes>, conn_type: RDP, token: <12 bytes>, "
      "version: \"\", udp_port: 0, force_relay: false, upnp_port: 0, "
      "socket_addr_v6: b\"A\\0\\xff\", switch_code: <0 bytes>, webrtc_sdp_offer: <0 bytes>, " +
          sf + " })), " + sf + " }");
  EXPECT_NE(pb::to_debug_text(odd).find("conn_type: 9,"), std::string::npos);
  EXPECT_NE(pb::to_debug_text(failure).find("failure: 1,"), std::string::npos);
  EXPECT_NE(fmt_rendezvous_message(cu).find(
                "union: Some(ConfigureUpdate(ConfigUpdate { serial: 2, rendezvous_servers: [], "),
            std::string::npos);
  EXPECT_NE(fmt_rendezvous_message(hc).find("union: Some(Hc(HealthCheck { token: <3 bytes>, "),
            std::string::npos);
  std::string h = pb::to_debug_text(http);
  EXPECT_NE(h.find("headers: <2 entries>, body: <14 bytes>"), std::string::npos) << h;
  EXPECT_EQ(h.find("password"), std::string::npos);
  EXPECT_NE(pb::to_debug_text(nat).find("cu: MessageField(Some(ConfigUpdate { serial: 0, "),
            std::string::npos);
  EXPECT_NE(pb::to_debug_text(TestNatResponse{}).find("cu: MessageField(None)"), std::string::npos);

  RendezvousMessage small;
  small.mutable_software_update().url = "u";
  EXPECT_EQ(fmt_rendezvous_message(small, true),
            "RendezvousMessage {\n"
            "    union: Some(\n"
            "        SoftwareUpdate(\n"
            "            SoftwareUpdate {\n"
            "                url: \"u\",\n"
            "                special_fields: SpecialFields {\n"
            "                    unknown_fields: [],\n"
            "                    cached_size: 0,\n"
            "                },\n"
            "            },\n"
            "        ),\n"
            "    ),\n"
            "    special_fields: SpecialFields {\n"
            "        unknown_fields: [],\n"
            "        cached_size: 0,\n"
            "    },\n"
            "}");
}

TEST(RendezvousDebugText, UnknownFieldsShowNoContent) {
  auto m = rendezvous_message_parse(hex("AA 01 05 1A 03 61 62 63 F0 01 07"));
  ASSERT_TRUE(m);
  std::string t = fmt_rendezvous_message(*m);
  EXPECT_NE(t.find("unknown_fields: [3: <3 bytes>]"), std::string::npos) << t;
  EXPECT_NE(t.find("unknown_fields: [30: varint 7]"), std::string::npos) << t;
  EXPECT_EQ(t.find("abc"), std::string::npos);
}

// The cut point of a value in the debug text (its writer's constant).
constexpr std::size_t kMaxValueBytes = 1024;

std::string as_string(std::string_view s) {
  pb::DebugWriter w(false);
  w.string(s);
  return w.take();
}

std::string bytes_debug_text(std::string_view s) {
  pb::DebugWriter w(false);
  w.bytes(pb::SharedBytes::copy_of(s));
  return w.take();
}

// Every control character is escaped, C1 (U+0080 to U+009F, such as CSI) included, so
// the text cannot steer a terminal that shows the log.
TEST(DebugText, StringsEscapeEveryControlCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {std::string("\0\x01\x1b[2J\x7f", 7), "\"\\0\\u{1}\\u{1b}[2J\\u{7f}\""},
      {"\xC2\x9B"
       "31m\xC2\x80\xC2\x9F",
       "\"\\u{9b}31m\\u{80}\\u{9f}\""},
      {"\xC2\xA0\xC3\xA9 ok", "\"\xC2\xA0\xC3\xA9 ok\""},  // not controls
      {"\"\\", "\"\\\"\\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(as_string(c.in), c.out) << c.in;
  EXPECT_EQ(bytes_debug_text("\xC2\x9B\n"), "b\"\\xc2\\x9b\\n\"");
}

TEST(DebugText, LongValuesAreCut) {
  const std::string big(5000, 'x');
  const std::string cut = "\"" + std::string(kMaxValueBytes, 'x') + "\"";
  const std::string more = " … (" + std::to_string(5000 - kMaxValueBytes) + " more bytes)";
  EXPECT_EQ(as_string(big), cut + more);
  EXPECT_EQ(bytes_debug_text(big), "b" + cut + more);
  // A cut never splits a character.
  std::string wide;
  for (std::size_t i = 0; i < kMaxValueBytes; ++i) wide += "\xC3\xA9";
  std::string t = as_string(wide);
  EXPECT_TRUE(t.starts_with("\"" + wide.substr(0, kMaxValueBytes) + "\" … (")) << t.substr(0, 20);

  // A frame of many long values makes a text a small multiple of its size, never more.
  PunchHoleRequest many;
  many.id = std::string(1 << 20, 'i');
  many.version = std::string(1 << 20, 'v');
  many.socket_addr_v6 = pb::SharedBytes::copy_of(std::string(1 << 20, '\x01'));
  EXPECT_LT(pb::to_debug_text(many).size(), 8u * kMaxValueBytes);
}

// Many small values make a long text too: the logged text is cut as a whole as well,
// and says how much is missing.
TEST(DebugText, TheWholeTextIsCut) {
  auto with_servers = [](std::size_t n) {
    RendezvousMessage m;
    m.mutable_configure_update().rendezvous_servers.assign(n, "rs");
    return m;
  };
  for (bool expanded : {false, true}) {
    SCOPED_TRACE(expanded ? "expanded" : "compact");
    const std::size_t ten = fmt_rendezvous_message(with_servers(10), expanded).size();
    const std::size_t per_item = fmt_rendezvous_message(with_servers(11), expanded).size() - ten;
    const std::size_t n = 1 << 18;
    const std::size_t full = ten + (n - 10) * per_item;
    std::string t = fmt_rendezvous_message(with_servers(n), expanded);
    ASSERT_LT(t.size(), 64u << 10);
    // The text shown, then how many bytes of the whole text are left out.
    const auto cut = t.rfind(" … (");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_EQ(t.substr(cut), " … (" + std::to_string(full - cut) + " more bytes)");
    EXPECT_TRUE(t.starts_with("RendezvousMessage {"));
    // Every debug text is cut the same way, not only the one of the logging helper.
    EXPECT_EQ(pb::to_debug_text(with_servers(n), expanded), t);
  }
  // A cut never splits a character.
  RendezvousMessage wide;
  std::string e;
  for (int i = 0; i < 1000; ++i) e += "\xC3\xA9";
  wide.mutable_configure_update().rendezvous_servers.assign(100, e);
  std::string t = fmt_rendezvous_message(wide);
  EXPECT_TRUE(jvq_common::utf8::is_valid(t));
}

}  // namespace
}  // namespace jvq_common
