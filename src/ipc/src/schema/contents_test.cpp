// Contents of the records and nested enums, each read with "t" first, "c" first and in
// the array form of the envelope.
#include <gtest/gtest.h>

#include "ipc/data.hpp"
#include "schema/test_docs.hpp"

namespace {

using namespace ipc;
using namespace ipc::testing;

template <class T>
T content_of(std::string_view doc) {
  auto r = decode_ipc_data(doc);
  EXPECT_TRUE(r) << doc << ": " << (r ? "" : r.error().message);
  if (!r) return T{};
  return std::get<T>(*r);
}

constexpr std::string_view kLoginFields[] = {R"("id":5)",
                                             R"("is_file_transfer":false)",
                                             R"("is_view_camera":false)",
                                             R"("is_terminal":true)",
                                             R"("peer_id":"p")",
                                             R"("name":"n\"q")",
                                             R"("avatar":"")",
                                             R"("authorized":true)",
                                             R"("port_forward":"")",
                                             R"("keyboard":true)",
                                             R"("clipboard":false)",
                                             R"("audio":false)",
                                             R"("file":false)",
                                             R"("file_transfer_enabled":true)",
                                             R"("restart":false)",
                                             R"("recording":false)",
                                             R"("block_input":false)",
                                             R"("privacy_mode":false)",
                                             R"("from_switch":true)"};

std::string login_object(std::vector<std::string_view> fields) {
  std::string s = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) s += (i ? "," : "") + std::string(fields[i]);
  return s + "}";
}

TEST(IpcContents, LoginNotice) {
  std::vector<std::string_view> all(std::begin(kLoginFields), std::end(kLoginFields));
  std::vector<std::string_view> reversed(all.rbegin(), all.rend());
  auto with = [&](std::string_view extra) {
    auto v = all;
    v.push_back(extra);
    return login_object(v);
  };
  auto without = [&](std::initializer_list<std::size_t> drop) {
    std::vector<std::string_view> v;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (std::find(drop.begin(), drop.end(), i) == drop.end()) v.push_back(all[i]);
    return login_object(v);
  };
  auto replaced = [&](std::size_t i, std::string_view f) {
    auto v = all;
    v[i] = f;
    return login_object(v);
  };
  const std::string objs[] = {login_object(all), login_object(reversed),
                              with(R"("disconnected":[1,{"x":null}])")};
  for (const auto& o : objs) check_all_orders({"Login", o, true});
  auto a = content_of<data::Login>(doc_t_first("Login", objs[0]));
  auto b = content_of<data::Login>(doc_c_first("Login", objs[1]));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.value.name, "n\"q");
  EXPECT_TRUE(a.value.file_transfer_enabled && a.value.from_switch && a.value.is_terminal);

  const std::string refused[] = {replaced(6, R"("avatar":null)"),
                                 replaced(0, R"("id":2147483648)"),
                                 replaced(0, R"("id":7.0)"),
                                 replaced(9, R"("keyboard":1)"),
                                 without({18}),
                                 without({0, 18}),
                                 with(R"("clipboard":false)"),
                                 "[5,false,false,true,\"p\",\"n\",\"\",true,\"\",true,"
                                 "false,false,false,true,false,false,false,false,true]",
                                 "null"};
  for (const auto& o : refused) check_all_orders({"Login", o, false});
  check_all_orders({"Login", replaced(0, R"("id":-2147483648)"), true});
  EXPECT_FALSE(decode_ipc_data(R"({"t":"Login"})"));
  auto missing = decode_ipc_data(doc_t_first("Login", without({0, 18})));
  EXPECT_NE(missing.error().message.find("`id`"), std::string::npos);
  auto missing_last = decode_ipc_data(doc_c_first("Login", without({18})));
  EXPECT_NE(missing_last.error().message.find("`from_switch`"), std::string::npos);
}

TEST(IpcContents, SettingsSyncRecordsReadLeniently) {
  const ContentCase cases[] = {
      {"SyncConfig", "null", true},
      {"SyncConfig", "[{},{}]", true},
      {"SyncConfig", "[]", false},
      {"SyncConfig", "[{}]", false},
      {"SyncConfig", "[{},{},{}]", false},
      {"SyncConfig", "{}", false},
      {"SyncConfig", "[1,{}]", false},
      {"SyncConfig", "[{},\"x\"]", false},
      {"SyncConfig", R"([{"extra":[1,2]},{}])", true},
      {"SyncConfig", R"([{},{"serial":1,"serial":"x"}])", false},
      {"SyncConfig", R"([{},{"serial":"x","serial":1}])", false},
      {"SyncConfig", R"([{},{"socks":5}])", false},
      {"SyncConfig", R"([{},{"socks":{"proxy":1}}])", true},
      {"SyncConfig", R"([{},{"socks":["p"]}])", true},
      {"SyncConfig", R"([{},{"socks":["p","u","w","x"]}])", false},
      {"SyncConfig", R"([{},{"socks":{"proxy":"a","proxy":"b"}}])", false},
      {"SyncConfig", R"([["i","e","p","s",[[1],[2]],true,{"k":true}],{}])", true},
      {"SyncConfig", R"([["i","e","p","s",[[1],[2]],true,{"k":true},8],{}])", false},
      {"SyncConfig", R"([{"nat_type":[[[[1]]]]},{}])", true},
      {"SyncConfig", R"([{"password":"\ud800"},{}])", false},  // syntax faults still refuse
      {"SyncConfig", R"([{"password":[1,]},{}])", false},
      {"Socks", "null", true},
      {"Socks", R"({"proxy":"p","username":"u","password":"w"})", true},
      {"Socks", R"(["p","u"])", true},
      {"Socks", "3", false},
      {"Socks", R"({"username":"u","username":"v"})", false},
      {"SocksWs", "null", true},
      {"SocksWs", R"([null,"Y"])", true},
      {"SocksWs", R"([{"proxy":"p"},"N"])", true},
      {"SocksWs", R"([null])", false},
      {"SocksWs", R"([null,1])", false},
      {"SocksWs", R"([3,"Y"])", false},
      {"SocksWs", R"([null,"Y",1])", false},
  };
  for (const auto& c : cases) check_all_orders(c);

  // Values that their shape refuses fall back to the defaults.
  auto sync = content_of<data::SyncConfig>(doc_c_first(
      "SyncConfig",
      R"([{"id":"x","key_confirmed":"yes","key_pair":[[1,2]],"keys_confirmed":{"a":1},)"
      R"("password":[1],"salt":"s"},{"nat_type":3.5,"serial":-1,"options":{"b":"2","a":"1","b":"3"},)"
      R"("socks":{"proxy":1,"username":"u"}}])"));
  ASSERT_TRUE(sync.value);
  const auto& [c1, c2] = *sync.value;
  EXPECT_EQ(c1.id, "x");
  EXPECT_FALSE(c1.key_confirmed);
  EXPECT_TRUE(c1.key_pair.secret_key.empty() && c1.key_pair.public_key.empty());
  EXPECT_TRUE(c1.keys_confirmed.empty());
  EXPECT_EQ(c1.password, "");
  EXPECT_EQ(c1.salt, "s");
  EXPECT_EQ(c2.nat_type, 0);
  EXPECT_EQ(c2.serial, -1);
  EXPECT_EQ(c2.options.size(), 2u);
  EXPECT_EQ(c2.options.at("b"), "3");
  ASSERT_TRUE(c2.socks);
  EXPECT_EQ(*c2.socks, (Socks5Server{"", "u", ""}));
  for (std::string_view nat : {"2147483648", "\"3\"", "1e1"}) {
    auto s = content_of<data::SyncConfig>(
        doc_t_first("SyncConfig", fmt::format(R"([{{}},{{"nat_type":{}}}])", nat)));
    EXPECT_EQ(std::get<1>(*s.value).nat_type, 0) << nat;
  }
  auto arr = content_of<data::SyncConfig>(
      doc_t_first("SyncConfig", R"([["i","e","p","s",[[1],[2]],true,{"k":true}],["rs",4]])"));
  EXPECT_EQ(std::get<0>(*arr.value).key_pair.public_key, (ipc::Bytes{2}));
  EXPECT_EQ(std::get<1>(*arr.value).nat_type, 4);
  auto socks = content_of<data::Socks>(doc_t_first("Socks", R"(["p"])"));
  EXPECT_EQ(*socks.value, (Socks5Server{"p", "", ""}));
}

TEST(IpcContents, FileSystemRequests) {
  const ContentCase cases[] = {
      {"FS", R"({"t":"ReadDir","c":{"include_hidden":true,"dir":"a","x":1}})", true},
      {"FS", R"({"c":{"dir":"a","include_hidden":true},"t":"ReadDir"})", true},
      {"FS", R"(["ReadDir",{"dir":"a","include_hidden":true}])", true},
      {"FS", R"({"t":"ReadDir","c":{"dir":"a"}})", false},
      {"FS", R"({"t":"ReadDir","c":["a",true]})", false},
      {"FS", R"({"t":"readDir","c":{"dir":"a","include_hidden":true}})", false},
      {"FS", R"({"t":"ReadDir"})", false},
      {"FS", R"({"t":"ReadDir","c":null})", false},
      {"FS", "null", false},
      {"FS", "\"ReadDir\"", false},
      {"FS", R"({"t":"CancelWrite","c":{"id":1,"id":1}})", false},
      {"FS", R"({"t":"CancelWrite","c":{"id":2147483648}})", false},
      {"FS", R"({"t":"WriteOffset","c":{"id":1,"file_num":1,"offset_blk":-1}})", false},
      {"FS",
       R"({"t":"CheckDigest","c":{"id":1,"file_num":1,"file_size":1.5,"last_modified":0,"is_upload":true,"is_resume":false}})",
       false},
      {"FS",
       R"({"t":"CheckDigest","c":{"last_modified":0,"file_size":18446744073709551615,"id":1,"file_num":1,"is_upload":true,"is_resume":false}})",
       true},
      {"FS", R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":"abc","compressed":false}})",
       true},
      {"FS", R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":[97,98,99],"compressed":false}})",
       true},
      {"FS", R"({"t":"SendConfirm","c":[1,2]})", true},
      {"FS", R"({"t":"SendConfirm","c":"abc"})", false},
      {"FS",
       R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":0,"files":[["a",1]],"overwrite_detection":true,"total_size":1,"conn_id":0}})",
       true},
      {"FS",
       R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":0,"files":[["a"]],"overwrite_detection":true,"total_size":1,"conn_id":0}})",
       false},
      {"FS",
       R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":0,"files":[["a",1,2]],"overwrite_detection":true,"total_size":1,"conn_id":0}})",
       false},
      {"FS",
       R"({"t":"NewWrite","c":{"path":"p","id":1,"file_num":0,"files":["a"],"overwrite_detection":true,"total_size":1,"conn_id":0}})",
       false},
  };
  for (const auto& c : cases) check_all_orders(c);
  auto wb = content_of<data::FS>(doc_t_first(
      "FS", R"({"t":"WriteBlock","c":{"id":1,"file_num":2,"data":"abc","compressed":false}})"));
  EXPECT_EQ(std::get<fs::WriteBlock>(wb.value).data, (ipc::Bytes{97, 98, 99}));
  // The FS variant may be given by position only inside held-back content.
  const std::string_view by_position =
      R"([17,{"path":"p","id":1,"include_hidden":true,"conn_id":2}])";
  EXPECT_FALSE(decode_ipc_data(doc_t_first("FS", by_position)));
  auto held = content_of<data::FS>(doc_c_first("FS", by_position));
  EXPECT_EQ(std::get<fs::ReadAllFiles>(held.value), (fs::ReadAllFiles{"p", 1, true, 2}));
  EXPECT_FALSE(decode_ipc_data(doc_c_first("FS", R"([18,{"path":"p"}])")));
}

TEST(IpcContents, FileTransferReplies) {
  const ContentCase cases[] = {
      {"FileReadDone", R"({"conn_id":5,"file_num":1,"id":3})", true},
      {"FileReadDone", R"({"id":3,"file_num":1})", false},
      {"FileReadDone", R"({"id":3,"id":3,"file_num":1,"conn_id":5})", false},
      {"FileReadDone", "[3,1,5]", false},
      {"FileBlockFromCM", R"({"id":1,"file_num":2,"data":[1,2],"compressed":true,"conn_id":3})",
       true},
      {"FileBlockFromCM", R"({"id":1,"file_num":2,"data":null,"compressed":true,"conn_id":3})",
       true},
      {"FileBlockFromCM", R"({"id":1,"file_num":2,"data":"x","compressed":true,"conn_id":3})",
       true},
      {"ReadJobInitResult",
       R"({"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":{"Ok":[]}})", true},
      {"ReadJobInitResult",
       R"({"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":{"Err":"no"}})", true},
      {"ReadJobInitResult",
       R"({"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":"Ok"})", false},
      {"ReadJobInitResult",
       R"({"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":{"Ok":[],"Err":""}})",
       false},
      {"ReadJobInitResult",
       R"({"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":{"ok":[]}})", false},
      {"ReadJobInitResult",
       R"({"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":{"Ok":[256]}})", false},
      {"ReadJobInitResult",
       R"({"id":3,"file_num":0,"include_hidden":false,"conn_id":5,"result":{}})", false},
      {"AllFilesResult",
       R"({"id":-2147483648,"conn_id":2147483647,"path":"p","result":{"Ok":[-1]}})", false},
      {"AllFilesResult",
       R"({"id":-2147483648,"conn_id":2147483647,"path":"p","result":{"Err":"e"}})", true},
      {"FileDigestFromCM",
       R"({"id":1,"file_num":2,"file_size":4,"last_modified":3,"is_resume":true,"conn_id":5})",
       true},
      {"FileDigestFromCM",
       R"({"id":1,"file_num":2,"file_size":-1,"last_modified":3,"is_resume":true,"conn_id":5})",
       false},
      {"FileReadError", R"({"id":1,"file_num":2,"err":null,"conn_id":5})", false},
  };
  for (const auto& c : cases) check_all_orders(c);
  auto block = content_of<data::FileBlockFromCM>(doc_t_first(
      "FileBlockFromCM", R"({"id":1,"file_num":2,"data":[1,2],"compressed":true,"conn_id":3})"));
  EXPECT_TRUE(block.value.data.empty());
  EXPECT_EQ(block.value.conn_id, 3);
}

TEST(IpcContents, KeyboardMouseAndControl) {
  const ContentCase cases[] = {
      {"Keyboard", R"({"t":"KeyDown","c":"Shift"})", true},
      {"Keyboard", R"({"t":"KeyDown","c":{"Shift":null}})", true},
      {"Keyboard", R"({"t":"KeyDown","c":"shift"})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Shift":0}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Shift":null,"Alt":null}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":"Layout"})", false},
      {"Keyboard", R"({"t":"KeyDown","c":"Raw"})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Layout":"ab"}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Layout":""}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Layout":1}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Layout":"\ud83d\ude00"}})", true},
      {"Keyboard", R"({"t":"KeyDown","c":{"Raw":0}})", true},
      {"Keyboard", R"({"t":"KeyDown","c":{"Raw":65535}})", true},
      {"Keyboard", R"({"t":"KeyDown","c":{"Raw":65536}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Raw":-1}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Raw":1.0}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":{"Raw":"36"}})", false},
      {"Keyboard", R"({"t":"KeyDown","c":5})", false},
      {"Keyboard", R"({"t":"KeyDown"})", false},
      {"Keyboard", R"({"t":"Sequence","c":""})", true},
      {"Keyboard", R"({"c":"Alt","t":"KeyUp"})", true},
      {"Keyboard", R"(["KeyUp","Alt"])", true},
      {"KeyboardResponse", R"({"t":"GetKeyState","c":true})", true},
      {"KeyboardResponse", R"({"t":"GetKeyState","c":1})", false},
      {"KeyboardResponse", R"({"t":"GetKeyState","c":"true"})", false},
      {"Mouse", R"({"t":"Refresh"})", true},
      {"Mouse", R"({"t":"Refresh","c":null})", true},
      {"Mouse", R"(["Refresh",null])", true},
      {"Mouse", R"({"t":"Refresh","c":0})", false},
      {"Mouse", R"(["Refresh"])", false},
      {"Mouse", R"({"t":"MoveTo","c":[5]})", false},
      {"Mouse", R"({"t":"MoveTo","c":[1,2,3]})", false},
      {"Mouse", R"({"t":"MoveTo","c":[2147483647,-2147483648]})", true},
      {"Mouse", R"({"t":"MoveTo","c":[2147483648,0]})", false},
      {"Mouse", R"({"t":"MoveTo","c":[1.5,0]})", false},
      {"Mouse", R"({"t":"Down","c":"left"})", false},
      {"Mouse", R"({"t":"Down","c":{"Left":null}})", true},
      {"Mouse", R"({"t":"Down","c":{"Left":0}})", false},
      {"Mouse", R"({"t":"Down","c":{"Left":null,"Right":null}})", false},
      {"Mouse", R"({"t":"Down"})", false},
      {"Mouse", R"({"t":"ScrollY"})", false},
      {"Mouse", R"({"c":"Right","t":"Down"})", true},
      {"Mouse", R"(["Down","Right"])", true},
      {"Control", R"({"t":"Resolution","c":{"maxy":599,"minx":0,"miny":0,"maxx":799,"z":1}})",
       true},
      {"Control", R"({"t":"Resolution","c":{"minx":0,"maxx":799,"miny":0}})", false},
      {"Control", R"({"t":"Resolution","c":{"minx":0,"minx":0,"maxx":799,"miny":0,"maxy":1}})",
       false},
      {"Control", R"({"t":"Resolution","c":[0,799,0,599]})", false},
  };
  for (const auto& c : cases) check_all_orders(c);
  auto k = content_of<data::Keyboard>(
      doc_t_first("Keyboard", R"({"t":"KeyDown","c":{"Layout":"\ud83d\ude00"}})"));
  EXPECT_EQ(std::get<keyboard::KeyDown>(k.value).value, InputKey::layout_key(U'\U0001F600'));
  auto k2 =
      content_of<data::Keyboard>(doc_t_first("Keyboard", R"({"t":"GetKeyState","c":"Option"})"));
  EXPECT_EQ(std::get<keyboard::GetKeyState>(k2.value).value.name, InputKey::Name::Option);
  auto k3 = content_of<data::Keyboard>(doc_t_first("Keyboard", R"({"t":"KeyUp","c":"F10"})"));
  EXPECT_EQ(static_cast<int>(std::get<keyboard::KeyUp>(k3.value).value.name), 10);
}

TEST(IpcContents, PortableService) {
  const ContentCase cases[] = {
      {"DataPortableService", R"({"t":"ConnCount"})", true},
      {"DataPortableService", R"(["ConnCount",null])", true},
      {"DataPortableService", R"({"t":"ConnCount","c":0})", true},
      {"DataPortableService", R"({"t":"ConnCount","c":-1})", false},
      {"DataPortableService", R"({"t":"ConnCount","c":1.5})", false},
      {"DataPortableService", R"({"t":"Ping","c":null})", true},
      {"DataPortableService", R"({"t":"Ping","c":0})", false},
      {"DataPortableService", R"({"t":"Ping","c":{}})", false},
      {"DataPortableService", R"({"t":"Ping","c":[]})", false},
      {"DataPortableService", R"(["Ping"])", false},
      {"DataPortableService", R"({"t":"Mouse","c":[[7],-2147483648,"ab",4,true,false]})", true},
      {"DataPortableService", R"({"t":"Mouse","c":[[7],3,"ab",4,true]})", false},
      {"DataPortableService", R"({"t":"Mouse","c":[[7],3,"ab",4,true,false,1]})", false},
      {"DataPortableService", R"({"t":"Mouse","c":["ab",3,"ab",4,true,false]})", false},
      {"DataPortableService", R"({"t":"Mouse","c":[[256],3,"ab",4,true,false]})", false},
      {"DataPortableService", R"({"t":"Mouse","c":[[7],3,"ab",4294967296,true,false]})", false},
      {"DataPortableService", R"({"t":"Mouse","c":[[7],3,"ab",4,1,false]})", false},
      {"DataPortableService", R"({"t":"AuthResult","c":1})", false},
      {"DataPortableService", R"({"t":"AuthResult","c":"true"})", false},
      {"DataPortableService", R"({"t":"Key","c":[]})", true},
      {"DataPortableService", R"({"t":"Key","c":"ab"})", false},
      {"DataPortableService", R"({"t":"Key"})", false},
      {"DataPortableService", R"({"t":"AuthToken"})", false},
      {"DataPortableService", R"({"t":"Pointer"})", false},
      {"DataPortableService", R"({"t":"CmShowElevation"})", false},
  };
  for (const auto& c : cases) check_all_orders(c);
  auto absent = content_of<data::DataPortableService>(
      doc_t_first("DataPortableService", R"({"t":"ConnCount"})"));
  auto zero = content_of<data::DataPortableService>(
      doc_t_first("DataPortableService", R"({"t":"ConnCount","c":0})"));
  EXPECT_NE(absent, zero);
}

TEST(IpcContents, WhiteboardEvents) {
  const ContentCase cases[] = {
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":1,"y":2,"argb":3,"btns":4,"text":"a"}}])",
       true},
      {"Whiteboard",
       R"(["a",{"t":"Cursor","c":{"t":"Clear","x":1,"y":2,"argb":3,"btns":4,"text":"a"}}])", true},
      {"Whiteboard", R"(["a",["Cursor",[1.5,2.5,4278190335,-1,"hi"]]])", true},
      {"Whiteboard", R"(["a",["Cursor",[1.5,2.5,4278190335,-1]]])", false},
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":1,"y":2,"argb":-1,"btns":4,"text":"a"}}])",
       false},
      {"Whiteboard",
       R"(["a",{"t":"Cursor","c":{"x":1,"y":2,"argb":4294967296,"btns":4,"text":"a"}}])", false},
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":"1","y":2,"argb":3,"btns":4,"text":"a"}}])",
       false},
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":null,"y":2,"argb":3,"btns":4,"text":"a"}}])",
       false},
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":1e400,"y":2,"argb":3,"btns":4,"text":"a"}}])",
       false},
      // Beyond the 32-bit range a coordinate reads as an infinity.
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":1e39,"y":2,"argb":3,"btns":4,"text":"a"}}])",
       true},
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":1,"y":2,"argb":3,"btns":4}}])", false},
      {"Whiteboard", R"(["a",{"t":"Cursor","c":{"x":1,"x":1,"y":2,"argb":3,"btns":4,"text":"a"}}])",
       false},
      {"Whiteboard",
       R"(["a",{"t":"Cursor","c":{"x":1,"y":2,"argb":3,"btns":4,"text":"a","z":[]}}])", true},
      {"Whiteboard", R"(["a",{"t":"Exit","c":null}])", true},
      {"Whiteboard", R"(["a",{"t":"Exit","c":0}])", false},
      {"Whiteboard", R"(["a",{"t":"Clear"}])", true},
      {"Whiteboard", R"(["a",{"t":"Clear","c":{}}])", false},
      {"Whiteboard", R"(["a",{"t":{"Clear":null}}])", true},
      {"Whiteboard", R"(["a",["Clear",null]])", true},
      {"Whiteboard", R"(["a",["Clear"]])", false},
      {"Whiteboard", R"(["a",{"x":1,"t":"Clear"}])", true},
      {"Whiteboard", R"(["a",{"t":"Cursor"}])", false},
      {"Whiteboard", R"(["abc"])", false},
      {"Whiteboard", R"(["abc",{"t":"Exit"},1])", false},
      {"Whiteboard", R"({"0":"abc"})", false},
  };
  for (const auto& c : cases) check_all_orders(c);
  auto wb = content_of<data::Whiteboard>(doc_t_first(
      "Whiteboard", R"(["a",{"t":"Cursor","c":{"x":1,"y":3,"argb":3,"btns":4,"text":"a"}}])"));
  const auto& cur = std::get<whiteboard::Cursor>(std::get<1>(wb.value));
  EXPECT_EQ(cur.x.value(), 1.0f);
  EXPECT_EQ(cur.y.value(), 3.0f);
  EXPECT_FALSE(FiniteF32::make(INFINITY));
  EXPECT_FALSE(FiniteF32::make(std::nanf("")));
  // Read beyond the 32-bit range, a coordinate is an infinity of the same sign; written
  // again it is null, which no reader takes.
  for (auto [text, want] : {std::pair{"1e39", INFINITY}, std::pair{"-1e39", -INFINITY}}) {
    auto far = decode_ipc_data(doc_t_first(
        "Whiteboard",
        fmt::format(R"(["a",{{"t":"Cursor","c":{{"x":{},"y":2,"argb":3,"btns":4,"text":"a"}}}}])",
                    text)));
    ASSERT_TRUE(far) << text << ": " << far.error().message;
    const auto& c =
        std::get<whiteboard::Cursor>(std::get<1>(std::get<data::Whiteboard>(*far).value));
    EXPECT_EQ(c.x.value(), want) << text;
    const std::string again = encode_ipc_data(*far);
    EXPECT_NE(again.find(R"("x":null)"), std::string::npos) << again;
    EXPECT_FALSE(decode_ipc_data(again));
  }
  // 3.4028235e38 is the largest float and rounds to itself; a little beyond still does.
  EXPECT_TRUE(decode_ipc_data(doc_t_first(
      "Whiteboard",
      R"(["a",{"t":"Cursor","c":{"x":3.4028235e38,"y":3.40282356e38,"argb":3,"btns":4,"text":"a"}}])")));
}

}  // namespace

namespace {

// Each plain key is written by its name and read back as the key of its index; the wire
// index of a few pinned, so a key moved in the list shows here.
TEST(IpcContents, EveryPlainKeyByName) {
  using Name = InputKey::Name;
  for (int i = 0; i < static_cast<int>(Name::Layout); ++i) {
    const auto key = InputKey::plain(static_cast<Name>(i));
    const std::string name(input_key_name(key.name));
    const std::string doc = encode_ipc_data(Data{data::Keyboard{keyboard::KeyDown{key}}});
    EXPECT_NE(doc.find("\"" + name + "\""), std::string::npos) << doc;
    auto read = content_of<data::Keyboard>(doc);
    EXPECT_EQ(std::get<keyboard::KeyDown>(read.value).value, key) << name;
  }
  const std::pair<Name, std::string_view> pinned[] = {
      {Name::Alt, "Alt"},           {Name::F10, "F10"},         {Name::F2, "F2"},
      {Name::Windows, "Windows"},   {Name::Numpad0, "Numpad0"}, {Name::Cancel, "Cancel"},
      {Name::RightAlt, "RightAlt"}, {Name::Layout, "Layout"},   {Name::Raw, "Raw"},
  };
  const int index[] = {0, 10, 13, 34, 35, 45, 79, 80, 81};
  for (std::size_t i = 0; i < std::size(pinned); ++i) {
    EXPECT_EQ(input_key_name(pinned[i].first), pinned[i].second);
    EXPECT_EQ(static_cast<int>(pinned[i].first), index[i]) << pinned[i].second;
  }
}

}  // namespace
