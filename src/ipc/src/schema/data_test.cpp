#include "ipc/data.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "jvq_common/base/log.hpp"
#include "schema/json.hpp"
#include "schema/samples.hpp"
#include "schema/test_docs.hpp"
#include "testing/testing.hpp"

namespace {

using namespace ipc;
using namespace ipc::data;
using namespace ipc::testing;

TEST(IpcData, SamplesCoverEveryVariant) {
  std::set<std::size_t> seen;
  for (const Data& d : ipc::testing::all_samples()) seen.insert(d.index());
  EXPECT_EQ(seen.size(), kDataVariantCount);
  EXPECT_EQ(kDataVariantCount, 61u);
}

TEST(IpcData, EveryVariantRoundTripsToIdenticalBytesInEveryForm) {
  for (const Data& d : ipc::testing::all_samples()) {
    std::string text = encode_ipc_data(d);
    SCOPED_TRACE(text);
    auto back = decode_ipc_data(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, d);
    EXPECT_EQ(encode_ipc_data(*back), text);
    auto [c_first, array] = other_forms(text);
    for (const std::string& form : {c_first, array}) {
      auto other = decode_ipc_data(form);
      ASSERT_TRUE(other) << form << ": " << other.error().message;
      EXPECT_EQ(*other, d) << form;
    }
  }
}

TEST(IpcData, WriterProducesTheDocumentedText) {
  ipc::FileBlockFromCM block{1, 2, {9, 9, 9}, false, 3};
  whiteboard::Cursor cur;
  cur.x = *FiniteF32::make(10.5f);
  cur.y = *FiniteF32::make(20.0f);
  cur.argb = 4278190335u;
  cur.btns = 1;
  cur.text = "A";
  ipc::Config no_id;
  no_id.enc_id = "e";
  const std::pair<Data, std::string_view> cases[] = {
      {Close{}, R"({"t":"Close"})"},
      {ClickTime{250}, R"({"t":"ClickTime","c":250})"},
      {data::Config{{"id", std::nullopt}}, R"({"t":"Config","c":["id",null]})"},
      {HasNoActiveConns{}, R"({"t":"HasNoActiveConns","c":null})"},
      {SyncConfig{}, R"({"t":"SyncConfig","c":null})"},
      {data::PrivacyModeState{{7, ipc::PrivacyModeState::OffByPeer, "x"}},
       R"({"t":"PrivacyModeState","c":[7,{"t":"OffByPeer"},"x"]})"},
      {data::FS{fs::ReadDir{"a", false}},
       R"({"t":"FS","c":{"t":"ReadDir","c":{"dir":"a","include_hidden":false}}})"},
      {data::FS{fs::SendConfirm{}}, R"({"t":"FS","c":{"t":"SendConfirm","c":[]}})"},
      {data::FS{fs::NewWrite{"p", -1, 0, {{"f", 18446744073709551615ull}}, false, 1, 2}},
       R"({"t":"FS","c":{"t":"NewWrite","c":{"path":"p","id":-1,"file_num":0,)"
       R"("files":[["f",18446744073709551615]],"overwrite_detection":false,"total_size":1,"conn_id":2}}})"},
      {data::FileReadDone{{3, 1, 5}},
       R"({"t":"FileReadDone","c":{"id":3,"file_num":1,"conn_id":5}})"},
      {data::ReadJobInitResult{{3, 0, false, 5, FileResult(Bytes{1, 2})}},
       R"({"t":"ReadJobInitResult","c":{"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":{"Ok":[1,2]}}})"},
      {data::FileBlockFromCM{block},
       R"({"t":"FileBlockFromCM","c":{"id":1,"file_num":2,"compressed":false,"conn_id":3}})"},
      {data::FileDigestFromCM{{1, 2, 3, 4, true, 5}},
       R"({"t":"FileDigestFromCM","c":{"id":1,"file_num":2,"last_modified":3,"file_size":4,"is_resume":true,"conn_id":5}})"},
      {Keyboard{keyboard::KeyDown{InputKey::plain(InputKey::Name::Shift)}},
       R"({"t":"Keyboard","c":{"t":"KeyDown","c":"Shift"}})"},
      {Keyboard{keyboard::KeyClick{InputKey::layout_key(U'a')}},
       R"({"t":"Keyboard","c":{"t":"KeyClick","c":{"Layout":"a"}}})"},
      {Keyboard{keyboard::KeyClick{InputKey::layout_key(U'\u00e9')}},
       "{\"t\":\"Keyboard\",\"c\":{\"t\":\"KeyClick\",\"c\":{\"Layout\":\"\xc3\xa9\"}}}"},
      {Keyboard{keyboard::KeyUp{InputKey::raw_key(36)}},
       R"({"t":"Keyboard","c":{"t":"KeyUp","c":{"Raw":36}}})"},
      {Keyboard{keyboard::Sequence{"hello"}},
       R"({"t":"Keyboard","c":{"t":"Sequence","c":"hello"}})"},
      {KeyboardResponse{keyboard_response::GetKeyState{true}},
       R"({"t":"KeyboardResponse","c":{"t":"GetKeyState","c":true}})"},
      {Mouse{mouse::MoveTo{{100, -20}}}, R"({"t":"Mouse","c":{"t":"MoveTo","c":[100,-20]}})"},
      {Mouse{mouse::Down{MouseButton::Right}}, R"({"t":"Mouse","c":{"t":"Down","c":"Right"}})"},
      {Mouse{mouse::Refresh{}}, R"({"t":"Mouse","c":{"t":"Refresh"}})"},
      {Control{control::Resolution{0, 799, 0, 599}},
       R"({"t":"Control","c":{"t":"Resolution","c":{"minx":0,"maxx":799,"miny":0,"maxy":599}}})"},
      {data::DataPortableService{portable::Ping{}},
       R"({"t":"DataPortableService","c":{"t":"Ping"}})"},
      {data::DataPortableService{portable::ConnCount{}},
       R"({"t":"DataPortableService","c":{"t":"ConnCount","c":null}})"},
      {data::DataPortableService{portable::Mouse{{{7}, 3, "ab", 4, true, false}}},
       R"({"t":"DataPortableService","c":{"t":"Mouse","c":[[7],3,"ab",4,true,false]}})"},
      {data::DataPortableService{portable::Pointer{{{1, 2}, -1}}},
       R"({"t":"DataPortableService","c":{"t":"Pointer","c":[[1,2],-1]}})"},
      {Whiteboard{{"abc", cur}},
       R"({"t":"Whiteboard","c":["abc",{"t":"Cursor","c":{"t":"Cursor","x":10.5,"y":20.0,"argb":4278190335,"btns":1,"text":"A"}}]})"},
      {Whiteboard{{"abc", whiteboard::Exit{}}}, R"({"t":"Whiteboard","c":["abc",{"t":"Exit"}]})"},
      {Socks{Socks5Server{}}, R"({"t":"Socks","c":{"proxy":"","username":"","password":""}})"},
      {SocksWs{std::tuple<std::optional<Socks5Server>, std::string>{std::nullopt, "Y"}},
       R"({"t":"SocksWs","c":[null,"Y"]})"},
      {SyncConfig{std::tuple<ipc::Config, Config2>{no_id, Config2{}}},
       R"({"t":"SyncConfig","c":[{"enc_id":"e","password":"","salt":"","key_pair":[[],[]],)"
       R"("key_confirmed":false,"keys_confirmed":{}},{"rendezvous_server":"","nat_type":0,)"
       R"("serial":0,"unlock_pin":"","trusted_devices":"","socks":null,"options":{}}]})"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(encode_ipc_data(d), want);
  // Login: 19 keys in table order.
  LoginNotice n;
  n.id = -1;
  EXPECT_EQ(encode_ipc_data(Login{n}),
            R"({"t":"Login","c":{"id":-1,"is_file_transfer":false,"is_view_camera":false,)"
            R"("is_terminal":false,"peer_id":"","name":"","avatar":"","authorized":false,)"
            R"("port_forward":"","keyboard":false,"clipboard":false,"audio":false,"file":false,)"
            R"("file_transfer_enabled":false,"restart":false,"recording":false,)"
            R"("block_input":false,"privacy_mode":false,"from_switch":false}})");
}

TEST(IpcData, StringsAndFloatsAreWrittenExactly) {
  const std::pair<float, std::string_view> floats[] = {{0.5f, "0.5"},
                                                       {3.0f, "3.0"},
                                                       {1e20f, "1e20"},
                                                       {1e-7f, "1e-7"},
                                                       {-0.0f, "-0.0"},
                                                       {0.0f, "0.0"},
                                                       {1500.0f, "1500.0"},
                                                       {12.25f, "12.25"},
                                                       {0.000125f, "0.000125"},
                                                       {-1.5e-7f, "-1.5e-7"},
                                                       {0.1f, "0.1"},
                                                       {1e13f, "1e13"},
                                                       {1234567.0f, "1234567.0"},
                                                       {std::nanf(""), "null"},
                                                       {INFINITY, "null"}};
  for (const auto& [f, want] : floats) {
    json::Writer w;
    w.f32(f);
    EXPECT_EQ(w.text(), want) << f;
  }
  const std::pair<std::string_view, std::string_view> strings[] = {
      {"\x1b/\xc3\xa9\x7f", "\"\\u001b/\xc3\xa9\x7f\""},
      {"a\nb\t\"\\\b\f\r", R"("a\nb\t\"\\\b\f\r")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      // Bytes that are not UTF-8 become U+FFFD, so the frame stays readable.
      {"x\xff\xc3", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const auto& [s, want] : strings) {
    json::Writer w;
    w.string(s);
    EXPECT_EQ(w.text(), want);
  }
  EXPECT_TRUE(decode_ipc_data(encode_ipc_data(Theme{"bad \xff text"})));
}

// Strings are scanned eight bytes at a time; a byte that must be escaped is found at every
// place of a long plain run, on writing and on reading.
TEST(IpcData, BytesThatNeedEscapingAreFoundAnywhereInLongPlainRuns) {
  auto escaped = [](unsigned char c) -> std::string {
    switch (c) {
      case '"':
        return "\\\"";
      case '\\':
        return "\\\\";
      case '\b':
        return "\\b";
      case '\t':
        return "\\t";
      case '\n':
        return "\\n";
      case '\f':
        return "\\f";
      case '\r':
        return "\\r";
      default:
        return fmt::format("\\u{:04x}", c);
    }
  };
  std::vector<unsigned char> special = {'"', '\\'};
  for (int c = 0; c < 0x20; ++c) special.push_back(static_cast<unsigned char>(c));
  int failures = 0;
  for (unsigned char c : special) {
    for (std::size_t len : {8u, 9u, 15u, 16u, 17u, 24u, 25u, 40u}) {
      for (std::size_t at = 0; at < len && failures < 10; ++at) {
        std::string text(len, 'a');
        text[at] = static_cast<char>(c);
        const std::string where = fmt::format("byte {:#04x} at {} of {}", c, at, len);
        const std::string body = text.substr(0, at) + escaped(c) + text.substr(at + 1);
        const std::string doc = encode_ipc_data(Theme{text});
        failures += doc != R"({"t":"Theme","c":")" + body + "\"}";
        EXPECT_EQ(doc, R"({"t":"Theme","c":")" + body + "\"}") << where;
        auto back = decode_ipc_data(doc);
        failures += !back;
        EXPECT_EQ(back, (Data{Theme{text}})) << where;
        if (c < 0x20) {
          // Unescaped, the control character refuses the frame.
          auto raw = decode_ipc_data(R"({"t":"Theme","c":")" + text + "\"}");
          failures += bool(raw);
          EXPECT_FALSE(raw) << where;
        }
      }
    }
  }
}

// Envelope documents and what the reader makes of them.
TEST(IpcData, EnvelopeRules) {
  struct Case {
    std::string_view doc;
    std::optional<Data> want;  // nullopt: refused
  };
  const Case cases[] = {
      {R"({"c":null,"t":"Close"})", Close{}},
      {R"({"t":"Close","c":null})", Close{}},
      {R"({"t":"Close","c":{}})", std::nullopt},
      {R"({"c":{},"t":"Close"})", std::nullopt},
      {R"({"t":"SystemInfo"})", SystemInfo{}},
      {R"({"t":"SystemInfo","c":null})", SystemInfo{}},
      {R"({"t":"ClickTime"})", std::nullopt},
      {R"({"t":"ClickTime","c":null})", std::nullopt},
      {R"({"t":"Close","x":[1,{"y":2}]})", Close{}},
      {R"({"x":[1,{"y":2}],"t":"Close","x":null})", Close{}},
      {R"({"t":"Close","t":"Close"})", std::nullopt},
      {R"({"t":"ClickTime","c":1,"c":2})", std::nullopt},
      {R"({"c":1,"t":"ClickTime","c":2})", std::nullopt},
      {R"({"c":1,"c":2,"t":"ClickTime"})", std::nullopt},
      {R"({"t":"ClickTime","c":1,"t":"ClickTime"})", std::nullopt},
      {R"({"c":1})", std::nullopt},
      {R"({"t":"close"})", std::nullopt},
      {R"({"t":"Nope"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
      {R"("Close")", std::nullopt},
      {R"(null)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"(["ClickTime",250])", ClickTime{250}},
      {R"(["Close",null])", Close{}},
      {R"(["Close"])", std::nullopt},
      {R"(["Close",null,1])", std::nullopt},
      {R"(["Close",null,])", std::nullopt},
      {R"([{"Close":null},null])", std::nullopt},
      {R"({"t":{"Close":null}})", Close{}},
      {R"({"t":{"Close":{}}})", std::nullopt},
      {R"({"t":{"Close":null,"Test":null}})", std::nullopt},
      {R"({"t":{}})", std::nullopt},
      {R"({"t":{"ClickTime":null},"c":3})", ClickTime{3}},
      {" \t\r\n{ \"t\" : \"Close\" } \n\r\t ", Close{}},
      {R"({"t":"Close"}x)", std::nullopt},
      {R"({"t":"Close"}{})", std::nullopt},
      {R"({"t":"Close",})", std::nullopt},
      {R"({"t":"Close" "c":null})", std::nullopt},
      {R"({"t":"Close","x":01})", std::nullopt},
      {R"({"t":"Close","x":[1,]})", std::nullopt},
      {R"({"t":"Close","x":"\q"})", std::nullopt},
      {"{\"t\":\"Close\",\"x\":\"\xff\"}", std::nullopt},
      {R"({"\u0074":"Close"})", Close{}},
      {R"({"t":"Cl\u006fse"})", Close{}},
      {R"({"t":"Config","c":["id"]})", std::nullopt},
      {R"({"t":"Config","c":["id",null,null]})", std::nullopt},
      {R"({"t":"Config","c":["id",null]})", data::Config{{"id", std::nullopt}}},
      {R"({"t":"ControllingSessionCount","c":18446744073709551615})",
       ControllingSessionCount{18446744073709551615ull}},
  };
  for (const auto& c : cases) {
    auto r = decode_ipc_data(c.doc);
    if (!c.want) {
      EXPECT_FALSE(r) << c.doc;
    } else {
      ASSERT_TRUE(r) << c.doc << ": " << r.error().message;
      EXPECT_EQ(*r, *c.want) << c.doc;
    }
  }
}

TEST(IpcData, UnknownNameErrorListsAllNamesInOrder) {
  auto r = decode_ipc_data(R"({"t":"Nope"})");
  ASSERT_FALSE(r);
  const std::string& m = r.error().message;
  EXPECT_NE(m.find("`AutomationControl`, `Login`, `ChatMessage`"), std::string::npos);
  EXPECT_NE(m.find("`Whiteboard`, `ControlPermissionsRemoteModify`"), std::string::npos);
  EXPECT_EQ(m.find("Nope"), std::string::npos);  // the frame's text is not echoed
}

TEST(IpcData, ValueShapesReadTheSameOnBothPaths) {
  const ContentCase cases[] = {
      // bool
      {"ClipboardFileEnabled", "true", true},
      {"ClipboardFileEnabled", "1", false},
      {"ClipboardFileEnabled", "\"true\"", false},
      {"ClipboardFileEnabled", "null", false},
      // int32
      {"NatType", "-2147483648", true},
      {"NatType", "2147483647", true},
      {"NatType", "2147483648", false},
      {"NatType", "-2147483649", false},
      {"NatType", "-0", false},
      {"NatType", "1.0", false},
      {"NatType", "1e2", false},
      {"NatType", "\"5\"", false},
      {"NatType", "true", false},
      {"NatType", "01", false},
      {"NatType", "+1", false},
      {"NatType", "1.", false},
      {"NatType", ".5", false},
      {"NatType", "1e", false},
      {"NatType", "-", false},
      // uint32, int64, uint64
      {"UserSid", "4294967295", true},
      {"UserSid", "4294967296", false},
      {"UserSid", "-1", false},
      {"ClickTime", "-9223372036854775808", true},
      {"ClickTime", "9223372036854775807", true},
      {"ClickTime", "9223372036854775808", false},
      {"ClickTime", "-9223372036854775809", false},
      {"ControllingSessionCount", "18446744073709551615", true},
      {"ControllingSessionCount", "18446744073709551616", false},
      {"ControllingSessionCount", "-1", false},
      {"ControllingSessionCount", "1E400", false},
      // string
      {"Theme", R"("\ud83d\ude00")", true},
      {"Theme", R"("\ud83d")", false},
      {"Theme", R"("\ude00")", false},
      {"Theme", R"("\ud83dx")", false},
      {"Theme", R"("\ud83d\u0041")", false},
      {"Theme", "\"a\tb\"", false},
      {"Theme", R"("\'")", false},
      {"Theme", R"("\/\b\f\n\r\t\"\\\u00E9")", true},
      {"Theme", R"("\u12")", false},
      {"Theme", "\"abc", false},
      {"Theme", "null", false},
      // bytes
      {"RawMessage", "[0,255]", true},
      {"RawMessage", "[]", true},
      {"RawMessage", "[256]", false},
      {"RawMessage", "[-1]", false},
      {"RawMessage", "[1.0]", false},
      {"RawMessage", "\"AB\"", false},
      {"RawMessage", "[1,]", false},
      {"RawMessage", "[,1]", false},
      // list of bytes (text accepted)
      {"RemoveTrustedDevices", R"(["AB",[65,66],""])", true},
      {"RemoveTrustedDevices", "[]", true},
      {"RemoveTrustedDevices", "[[256]]", false},
      {"RemoveTrustedDevices", "{}", false},
      {"RemoveTrustedDevices", "[1]", false},
      // tuples
      {"FileTransferLog", R"(["a","b"])", true},
      {"FileTransferLog", R"(["a"])", false},
      {"FileTransferLog", R"(["a","b","c"])", false},
      {"FileTransferLog", R"({"0":"a"})", false},
      {"OnlineStatus", "[1,true]", true},
      {"OnlineStatus", "null", true},
      {"OnlineStatus", "[1]", false},
      // string map: a repeated key replaces the earlier entry
      {"Options", R"({"a":"1","b":"2","a":"3"})", true},
      {"Options", "{}", true},
      {"Options", R"({"a":1})", false},
      {"Options", R"(["a","b"])", false},
      {"Options", "null", true},
      // small records of the catalogue
      {"ChatMessage", R"({"text":"hi","x":1})", true},
      {"ChatMessage", R"(["hi"])", false},
      {"ChatMessage", "{}", false},
      {"ChatMessage", R"({"text":"a","text":"a"})", false},
      {"SwitchPermission", R"({"enabled":true,"name":"a"})", true},
      {"SwitchPermission", R"({"name":"a"})", false},
      {"SwitchSidesUuid", R"(["u","k","Check",null])", true},
      {"SwitchSidesUuid", R"(["u","k",{"Check":null},true])", true},
      {"SwitchSidesUuid", R"(["u","k",0,null])", false},
      {"SwitchSidesUuid", R"(["u","k","check",null])", false},
      {"SwitchSidesUuid", R"(["u","k",{"Check":0},null])", false},
      {"SwitchSidesUuid", R"(["u","k","Check"])", false},
      {"PrivacyModeState", R"([0,{"t":"OffByPeer"},"x"])", true},
      {"PrivacyModeState", R"([0,{"c":null,"t":"OffByPeer"},"x"])", true},
      {"PrivacyModeState", R"([0,["OffByPeer",null],"x"])", true},
      {"PrivacyModeState", R"([0,{"t":{"OffByPeer":null}},"x"])", true},
      {"PrivacyModeState", R"([0,{"t":"OffByPeer","c":1},"x"])", false},
      {"PrivacyModeState", R"([0,{"t":"OffByPeer","t":"OffByPeer"},"x"])", false},
      {"PrivacyModeState", R"([0,"OffByPeer","x"])", false},
      {"PrivacyModeState", R"([0,["OffByPeer"],"x"])", false},
  };
  for (const auto& c : cases) check_all_orders(c);

  auto opts = decode_ipc_data(R"({"t":"Options","c":{"a":"1","b":"2","a":"3"}})");
  ASSERT_TRUE(opts);
  EXPECT_EQ(*std::get<Options>(*opts).value, (StringMap{{"a", "3"}, {"b", "2"}}));
  auto bytes = decode_ipc_data(R"({"t":"RemoveTrustedDevices","c":["AB"]})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::get<RemoveTrustedDevices>(*bytes).value, (std::vector<Bytes>{{65, 66}}));
}

// The few points where content held back before its tag reads differently.
TEST(IpcData, BufferedPathDifferences) {
  struct Case {
    std::string_view tag, content;
    bool ok_t_first, ok_c_first;
  };
  const Case cases[] = {
      {"PrivacyModeState", R"([0,[1,null],"x"])", false, true},
      {"PrivacyModeState", R"([0,[3,null],"x"])", false, false},
      {"PrivacyModeState", R"([0,{"t":{"OffByPeer":{}}},"x"])", false, true},
      {"Mouse", R"({"t":"Down","c":{"Left":{}}})", false, true},
      {"Mouse", R"({"t":"Down","c":{"Left":{"x":1}}})", false, false},
      {"Whiteboard", R"(["abc",[0,{"x":1,"y":2,"argb":3,"btns":4,"text":"a"}]])", false, true},
      // A lone surrogate in a text-accepted byte string passes only on the text path.
      {"RemoveTrustedDevices", R"(["\ud800"])", true, false},
      {"RemoveTrustedDevices", "[\"\x01\"]", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bool(decode_ipc_data(doc_t_first(c.tag, c.content))), c.ok_t_first) << c.content;
    EXPECT_EQ(bool(decode_ipc_data(doc_c_first(c.tag, c.content))), c.ok_c_first) << c.content;
  }
  auto lone = decode_ipc_data(R"({"t":"RemoveTrustedDevices","c":["\ud800",[1]]})");
  ASSERT_TRUE(lone);
  EXPECT_EQ(std::get<RemoveTrustedDevices>(*lone).value,
            (std::vector<Bytes>{{0xED, 0xA0, 0x80}, {1}}));
  EXPECT_FALSE(decode_ipc_data(R"({"t":"RemoveTrustedDevices","c":["\ud800\u0041"]})"));
}

TEST(IpcData, NestingLimitIs127Levels) {
  // The envelope is level 1; content held back before "t" is buffered and counted.
  auto c_first = [](int arrays) {
    return "{\"c\":" + std::string(arrays, '[') + std::string(arrays, ']') +
           ",\"t\":\"ClickTime\"}";
  };
  auto at127 = decode_ipc_data(c_first(126));
  ASSERT_FALSE(at127);  // read, then refused because ClickTime wants an integer
  EXPECT_EQ(at127.error().message.find("recursion"), std::string::npos) << at127.error().message;
  auto at128 = decode_ipc_data(c_first(127));
  ASSERT_FALSE(at128);
  EXPECT_NE(at128.error().message.find("recursion"), std::string::npos) << at128.error().message;
  // A value that the text path only steps over is checked for syntax, not for depth.
  std::string deep = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(decode_ipc_data(R"({"t":"Close","x":)" + deep + "}"));
  EXPECT_FALSE(decode_ipc_data(R"({"t":"Close","x":)" + deep.substr(1) + "}"));
  EXPECT_TRUE(decode_ipc_data(R"({"c":null,"x":)" + deep + R"(,"t":"Close"})"));
}

TEST(IpcData, RecordsCarryingStoredSecretsAreRedactedInLogs) {
  for (const Data& d : ipc::testing::all_samples()) {
    std::string line = loggable(d);
    for (std::string_view secret : {"00pw", "00pin", "\"secret\"", "\"p\"", "[1,2,3,255]"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
  EXPECT_EQ(loggable(data::Config{{"permanent-password", "hunter2"}}),
            R"({"t":"Config","c":["permanent-password",<redacted>]})");
  EXPECT_EQ(loggable(Close{}), R"({"t":"Close"})");
  EXPECT_LE(loggable(RawMessage{Bytes(10000, 7)}).size(), 310u);
}

TEST(IpcData, RefusedFramesAreCounted) {
  auto before = decode_failure_count();
  EXPECT_FALSE(decode_ipc_data("{\"t\":\"Close\"}\xff"));
  EXPECT_FALSE(decode_ipc_data(R"({"t":"Close"} x)"));
  EXPECT_TRUE(decode_ipc_data(R"({"t":"Close"})"));
  EXPECT_GE(decode_failure_count(), before + 2);  // other tests may count in parallel
}

// An independent reader and writer: Python's json module, with a hook that refuses
// duplicate keys, must read every document and write back exactly the same bytes.
TEST(IpcData, PythonJsonAgreesWithTheWriterBytes) {
  quillon_testing::TempDir dir;
  auto path = dir.path() / "docs.txt";
  {
    std::ofstream out(path, std::ios::binary);
    for (const Data& d : ipc::testing::all_samples()) out << encode_ipc_data(d) << '\n';
  }
  const std::string script = R"(
import json, sys
def no_dups(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(pairs)
bad = 0
n = 0
for line in open(sys.argv[1], encoding="utf-8"):
    doc = line.rstrip("\n")
    n += 1
    again = json.dumps(json.loads(doc, object_pairs_hook=no_dups), separators=(",", ":"), ensure_ascii=False)
    if again != doc:
        bad += 1
        print("MISMATCH", doc, again)
print("checked", n, "bad", bad)
)";
  auto r =
      quillon_testing::run_command({quillon_testing::system_python(), "-c", script, path.string()});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("bad 0"), std::string::npos) << r.out;
}

}  // namespace
