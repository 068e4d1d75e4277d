// The connection manager over its real channel: a test client on "_cm" plays a session
// connection of the host, the connection-manager window is a real bridge.
#include "cm/cm.hpp"

#include <gtest/gtest.h>

#include <QDateTime>

#include <boost/asio/io_context.hpp>

#include <thread>

#include "cm_session/cm_session_double.hpp"
#include "core_standin/standin.hpp"
#include "core_testing.hpp"
#include "corvella_impl.hpp"
#include "ipc/connection.hpp"
#include "test_root.hpp"
#include "testing/asio_run.hpp"

namespace app_core::cm {
namespace {

using core_standin::Scenario;
using core_standin::StandinCore;

using bridge::testing::await;
using bridge::testing::process_until;
using nlohmann::json;
using quillon_testing::run_async;

ipc::LoginNotice notice(std::int32_t id, bool authorized = false) {
  ipc::LoginNotice n;
  n.id = id;
  n.peer_id = "123456789";
  n.name = "alice";
  n.authorized = authorized;
  n.keyboard = n.clipboard = n.audio = n.file = true;
  return n;
}

// A connection-manager process's core, its window and its channel below a test root.
struct CmRig {
  explicit CmRig(ProcessRole role = ProcessRole::ConnectionManager) {
    EXPECT_TRUE(root.ok);
    core = std::make_unique<StandinCore>(Scenario{}, role);
    core->install();
    w.emplace(QStringLiteral("cm"));
  }
  ~CmRig() {
    w.reset();
    core.reset();
  }

  json clients() { return json::parse(await(w->impl.cmGetClientsState()).toStdString()); }

  ipc::IpcConnection connect() {
    auto conn = run_async(io, ipc::ipc_connect_user_server(kCmPostfix, 5000));
    if (!conn) throw std::runtime_error(conn.error().message);
    return std::move(*conn);
  }
  void send(ipc::IpcConnection& c, ipc::Data d) { ASSERT_TRUE(run_async(io, c.send(d))); }
  // The next message the connection manager sent; nothing when the connection ended.
  std::optional<ipc::Data> receive(ipc::IpcConnection& c) {
    auto got = run_async(io, c.next_timeout(20000));
    if (!got || !*got) return std::nullopt;
    return std::move(**got);
  }

  testing::TestRoot root;
  boost::asio::io_context io;
  std::unique_ptr<StandinCore> core;
  std::optional<app_core::testing::ListeningWindow> w;  // made once the core is installed
};

TEST(ConnectionManager, ALoginIsListedAndARefusalClosesIt) {
  CmRig rig;
  await(rig.w->impl.cmInit());
  auto conn = rig.connect();
  rig.send(conn, ipc::Data{ipc::data::Login{notice(7)}});

  auto added = rig.w->next("add_connection");
  ASSERT_TRUE(added);
  EXPECT_EQ(json::parse((*added)["client"].get<std::string>())["id"], 7);
  json list = rig.clients();
  ASSERT_EQ(list.size(), 1u);
  const std::vector<std::string> keys = {"id",
                                         "authorized",
                                         "is_file_transfer",
                                         "is_view_camera",
                                         "is_terminal",
                                         "port_forward",
                                         "name",
                                         "avatar",
                                         "peer_id",
                                         "keyboard",
                                         "clipboard",
                                         "audio",
                                         "file",
                                         "restart",
                                         "recording",
                                         "block_input",
                                         "privacy_mode",
                                         "disconnected",
                                         "from_switch",
                                         "in_voice_call",
                                         "incoming_voice_call"};
  std::vector<std::string> seen;
  const auto first =
      nlohmann::ordered_json::parse(await(rig.w->impl.cmGetClientsState()).toStdString())[0];
  for (const auto& [k, v] : first.items()) seen.push_back(k);
  EXPECT_EQ(seen, keys);
  EXPECT_EQ(list[0]["peer_id"], "123456789");
  EXPECT_EQ(list[0]["authorized"], false);
  EXPECT_EQ(await(rig.w->impl.cmCheckClientsLength(1)), std::nullopt);
  EXPECT_EQ(await(rig.w->impl.cmCheckClientsLength(0)), QString("1"));

  await(rig.w->impl.cmLoginRes(7, false));
  auto answer = rig.receive(conn);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(std::holds_alternative<ipc::data::Close>(*answer));
  EXPECT_FALSE(rig.receive(conn));  // and the connection ends
  EXPECT_EQ(rig.clients(), json::array());
  EXPECT_EQ(await(rig.w->impl.cmGetClientsLength()), 0u);
}

TEST(ConnectionManager, AnAcceptedConnectionHearsPermissionsChatAndClickTime) {
  CmRig rig;
  await(rig.w->impl.cmInit());
  auto conn = rig.connect();
  rig.send(conn, ipc::Data{ipc::data::Login{notice(8)}});
  ASSERT_TRUE(rig.w->next("add_connection"));

  await(rig.w->impl.cmLoginRes(8, true));
  auto got = rig.receive(conn);
  ASSERT_TRUE(got && std::holds_alternative<ipc::data::Authorize>(*got));
  EXPECT_EQ(rig.clients()[0]["authorized"], true);

  await(rig.w->impl.cmSwitchPermission(8, "clipboard", false));
  got = rig.receive(conn);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ipc::Data{ipc::data::SwitchPermission{{"clipboard", false}}}));
  EXPECT_EQ(rig.clients()[0]["clipboard"], false);
  auto bogus = rig.w->impl.cmSwitchPermission(8, "bogus", true);
  EXPECT_TRUE(process_until([&] { return bogus.isFinished(); }));
  EXPECT_THROW(bogus.waitForFinished(), std::exception);

  await(rig.w->impl.cmSendChat(8, "hi"));
  got = rig.receive(conn);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ipc::Data{ipc::data::ChatMessage{{"hi"}}}));
  rig.send(conn, ipc::Data{ipc::data::ChatMessage{{"hello"}}});
  auto chat = rig.w->next("chat_server_mode");
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["id"], "8");
  EXPECT_EQ((*chat)["text"], "hello");

  // The click-time check asks the connection, which answers with its last remote click.
  await(rig.w->impl.cmCheckClickTime(8));
  got = rig.receive(conn);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ipc::Data{ipc::data::ClickTime{0}}));
  rig.send(conn, ipc::Data{ipc::data::ClickTime{1'700'000'000'123}});
  bool answered = false;
  for (int i = 0; i < 400 && !answered; ++i) {
    answered = await(rig.w->impl.cmGetClickTime()) == 1'700'000'000'123.0;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(answered);

  // The peer ends: the accepted card stays, marked, until the user closes it.
  conn.close();
  auto removed = rig.w->next("on_client_remove");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, (json{{"name", "on_client_remove"}, {"id", "8"}, {"close", "false"}}));
  EXPECT_EQ(rig.clients()[0]["disconnected"], true);
  await(rig.w->impl.cmRemoveDisconnectedConnection(8));
  EXPECT_EQ(rig.clients(), json::array());
}

TEST(ConnectionManager, BadFramesAndASecondLoginOfAnIdAreDropped) {
  CmRig rig;
  await(rig.w->impl.cmInit());
  auto conn = rig.connect();
  const std::string junk = "{\"t\":\"Login\",\"c\":42}";
  ASSERT_TRUE(run_async(
      rig.io,
      conn.send_frame(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()))));
  rig.send(conn, ipc::Data{ipc::data::ChatMessage{{"before login"}}});
  rig.send(conn, ipc::Data{ipc::data::Login{notice(9)}});
  ASSERT_TRUE(rig.w->next("add_connection"));
  auto other = rig.connect();
  rig.send(other, ipc::Data{ipc::data::Login{notice(9, true)}});
  // The first connection is still served; the second one's login of id 9 was not taken.
  rig.send(conn, ipc::Data{ipc::data::ChatMessage{{"still here"}}});
  auto chat = rig.w->next("chat_server_mode");
  ASSERT_TRUE(chat);
  EXPECT_EQ((*chat)["text"], "still here");
  json list = rig.clients();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["authorized"], false);

  await(rig.w->impl.cmCloseConnection(9));
  auto got = rig.receive(conn);
  ASSERT_TRUE(got && std::holds_alternative<ipc::data::Close>(*got));
  auto removed = rig.w->next("on_client_remove");
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["close"], "true");
}

TEST(ConnectionManager, ThemeAndLanguageFromTheMainProcessReachItsWindow) {
  CmRig rig;
  await(rig.w->impl.cmInit());
  auto conn = rig.connect();
  rig.send(conn, ipc::Data{ipc::data::Theme{"dark"}});
  auto theme = rig.w->next("theme");
  ASSERT_TRUE(theme);
  EXPECT_EQ((*theme)["dark"], "dark");
  rig.send(conn, ipc::Data{ipc::data::Language{"zh-cn"}});
  ASSERT_TRUE(rig.w->next("language"));
  // This process never re-reads the settings: the language the main process named holds.
  EXPECT_EQ(rig.w->impl.translate("Cancel", "en_US"), QString::fromUtf8("取消"));
}

TEST(ConnectionManager, ItsProcessWritesNoSettings) {
  CmRig rig;
  auto set = rig.w->impl.mainSetLocalOption("theme", "dark");
  EXPECT_TRUE(process_until([&] { return set.isFinished(); }));
  try {
    set.waitForFinished();
    ADD_FAILURE() << "a settings write was not refused";
  } catch (const bridge::BridgeError& e) {
    EXPECT_NE(e.message().find("writes no settings"), std::string::npos) << e.message();
  }
  EXPECT_THROW(rig.w->impl.mainSetPeerUiOptionSync("123", "k", "v"), bridge::BridgeError);
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(rig.root.home_dir(), ec) || ec);
}

TEST(ConnectionManager, ASessionsFileLogAndPointerTimeReachTheWindow) {
  CmRig rig;
  await(rig.w->impl.cmInit());
  EXPECT_EQ(await(rig.w->impl.mainGetMouseTime()), 0.0);
  quillon_testing::CmSessionDouble session;
  const std::string script = ipc::encode_ipc_data(ipc::Data{ipc::data::Login{notice(11, true)}}) + "\n" + R"(
    # what the session's file service reports, then a pointer move of the remote user
    {"t":"FileTransferLog","c":["transfer","[{\"connId\":11,\"id\":1},{\"connId\":11,\"id\":2}]"]}
    {"t":"FileTransferLog","c":["name","{}"]}
    {"t":"FileTransferLog","c":["rename","{\"connId\":11,\"path\":\"<b>a</b>\",\"newName\":\"b\"}"]}
    {"t":"MouseMoveTime","c":1700000000456}
  )";
  ASSERT_TRUE(session.play(script));
  ASSERT_TRUE(rig.w->next("add_connection"));
  auto transfer = rig.w->next("cm_file_transfer_log");
  ASSERT_TRUE(transfer);
  EXPECT_EQ(*transfer, (json{{"name", "cm_file_transfer_log"},
                             {"transfer", R"([{"connId":11,"id":1},{"connId":11,"id":2}])"}}));
  // A kind the log does not know never reaches the window.
  auto rename = rig.w->next("cm_file_transfer_log");
  ASSERT_TRUE(rename);
  EXPECT_EQ((*rename)["rename"], R"({"connId":11,"path":"<b>a</b>","newName":"b"})");
  EXPECT_FALSE(rename->contains("transfer"));
  bool answered = false;
  for (int i = 0; i < 400 && !answered; ++i) {
    answered = await(rig.w->impl.mainGetMouseTime()) == 1'700'000'000'456.0;
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(answered);
  // And the answers the session hears are recorded.
  await(rig.w->impl.cmSwitchPermission(11, "file", false));
  auto switched = session.wait_for("SwitchPermission");
  ASSERT_TRUE(switched);
  EXPECT_EQ(*switched, (ipc::Data{ipc::data::SwitchPermission{{"file", false}}}));
  await(rig.w->impl.cmCloseConnection(11));
  EXPECT_TRUE(session.wait_for("Close"));
  EXPECT_TRUE(session.wait_closed());
}

TEST(CmSessionDouble, AScriptLineThatIsNoMessageStopsThePlay) {
  const auto parsed = quillon_testing::CmSessionDouble::parse_script("# c\n\n{\"t\":\"Close\"}\n");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->size(), 1u);
  const auto bad = quillon_testing::CmSessionDouble::parse_script("{\"t\":\"Close\"}\n{\"t\":\"NoSuch\"}\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().message.find("line 2"), std::string::npos) << bad.error().message;
}

TEST(ConnectionManager, OnlyTheConnectionManagerProcessServesTheChannel) {
  CmRig rig(ProcessRole::Main);
  await(rig.w->impl.cmInit());
  auto conn = run_async(rig.io, ipc::ipc_connect_user_server(kCmPostfix, 2000));
  EXPECT_FALSE(conn);
}

}  // namespace
}  // namespace app_core::cm

namespace app_core::cm {
namespace {

// "remote_mouse" stands for a remote user's pointer move in the main window's process: the
// time it names (now when none) is what mainGetMouseTime answers; a time that is not an
// integer changes nothing.
TEST(ConnectionManager, TheRemoteMouseCommandSetsThePointerTimeOfTheMainProcess) {
  CmRig rig(ProcessRole::Main);
  EXPECT_EQ(await(rig.w->impl.mainGetMouseTime()), 0.0);
  EXPECT_EQ(core_standin::run_control_command(*rig.core, R"({"cmd":"remote_mouse","time_ms":1700000000999})"),
            (json{{"ok", true}}));
  EXPECT_EQ(await(rig.w->impl.mainGetMouseTime()), 1'700'000'000'999.0);
  EXPECT_TRUE(core_standin::run_control_command(*rig.core, R"({"cmd":"remote_mouse","time_ms":"soon"})")
                  .contains("error"));
  EXPECT_EQ(await(rig.w->impl.mainGetMouseTime()), 1'700'000'000'999.0);
  const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
  EXPECT_EQ(core_standin::run_control_command(*rig.core, R"({"cmd":"remote_mouse"})"), (json{{"ok", true}}));
  EXPECT_GE(await(rig.w->impl.mainGetMouseTime()), before);
}

}  // namespace
}  // namespace app_core::cm
