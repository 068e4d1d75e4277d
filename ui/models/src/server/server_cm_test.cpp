// The connection manager's side of the server model against the recording core, on a fake
// clock: the client record, the list and its tabs, the events, and when the window is
// shown, hidden, minimised and closed.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "recording_core.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// A full record; `extra` replaces or adds members ("key":value,...).
std::string record(int id, const char* peer, bool authorized, const std::string& extra = {}) {
  std::string s = R"({"id":)" + std::to_string(id) + R"(,"authorized":)" + (authorized ? "true" : "false") +
                  R"(,"is_file_transfer":false,"is_view_camera":false,"is_terminal":false,"port_forward":"",)"
                  R"("name":"n)" + std::to_string(id) + R"(","avatar":"","peer_id":")" + peer +
                  R"(","keyboard":true,"clipboard":true,"audio":true,"file":true,"restart":true,"recording":true,)"
                  R"("block_input":false,"privacy_mode":false,"disconnected":false,"from_switch":false,)"
                  R"("in_voice_call":false,"incoming_voice_call":false)";
  // A later repeat of a key wins.
  if (!extra.empty()) s += "," + extra;
  return s + "}";
}

TEST(ClientRecord, DecodesOnlyTheRecordsShape) {
  struct Case {
    std::string json;
    bool ok;
    std::int32_t id = 0;
  };
  const Case cases[] = {
      {record(7, "p", true), true, 7},
      {record(-2147483647 - 1, "p", true), true, -2147483647 - 1},
      {record(0, "p", true, R"("id":2147483647)"), true, 2147483647},
      // Integers only as integers, within 32 bits.
      {record(0, "p", true, R"("id":1.5)"), false},
      {record(0, "p", true, R"("id":"17")"), false},
      {record(0, "p", true, R"("id":2147483648)"), false},
      {record(0, "p", true, R"("id":1.0)"), false},
      {record(0, "p", true, R"("id":null)"), false},
      // Wrong types and nulls of required keys.
      {record(1, "p", true, R"("authorized":"true")"), false},
      {record(1, "p", true, R"("name":5)"), false},
      {record(1, "p", true, R"("peer_id":null)"), false},
      {record(1, "p", true, R"("is_terminal":1)"), false},
      // Unknown keys are passed over, whatever they hold.
      {record(3, "p", true, R"("later":{"a":[1,2,{"b":null}]})"), true, 3},
      {"[" + record(1, "p", true) + "]", false},
      {record(1, "p", true) + " x", false},
      {"{", false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto got = ClientFields::fromJson(QString::fromStdString(c.json));
    ASSERT_EQ(got.has_value(), c.ok) << c.json;
    if (c.ok) {
      EXPECT_EQ(got->id, c.id) << c.json;
    }
  }
}

TEST(ClientRecord, OptionalKeysDefaultAndTheRestAreRequired) {
  const std::string full = record(4, "p", true);
  const char* optional[] = {"is_terminal", "avatar", "privacy_mode"};
  const char* required[] = {"id",      "authorized", "is_file_transfer", "is_view_camera", "port_forward",
                            "name",    "peer_id",    "keyboard",         "clipboard",      "audio",
                            "file",    "restart",    "recording",        "block_input",    "disconnected",
                            "from_switch", "in_voice_call", "incoming_voice_call"};
  auto without = [&](const std::string& key) {
    QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(full)).object();
    o.remove(QString::fromStdString(key));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
  };
  for (const char* k : optional) {
    auto absent = ClientFields::fromJson(without(k));
    ASSERT_TRUE(absent.has_value()) << k;
    EXPECT_FALSE(absent->isTerminal || absent->privacyMode || !absent->avatar.isEmpty()) << k;
    auto null = ClientFields::fromJson(QString::fromStdString(record(4, "p", true, "\"" + std::string(k) + "\":null")));
    ASSERT_TRUE(null.has_value()) << k;
  }
  for (const char* k : required) EXPECT_FALSE(ClientFields::fromJson(without(k)).has_value()) << k;
}

TEST(ClientRecord, WritesAllKeysInOrderAndReadsBackTheSame) {
  ClientFields c;
  c.id = 12;
  c.authorized = true;
  c.name = QStringLiteral("<b>\"x\"</b>\n");
  c.peerId = QStringLiteral("123");
  c.avatar = QStringLiteral("<img src=x>");
  c.file = c.incomingVoiceCall = true;
  const QString text = c.toJson();
  EXPECT_TRUE(text.startsWith(QStringLiteral(R"({"id":12,"authorized":true,"is_file_transfer":false,)"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral(R"("in_voice_call":false,"incoming_voice_call":true})"))) << text.toStdString();
  auto back = ClientFields::fromJson(text);
  ASSERT_TRUE(back.has_value()) << back.error().toStdString();
  EXPECT_EQ(*back, c);
}

TEST(ClientRecord, TypeInItsOrder) {
  struct Case {
    bool file, camera, terminal;
    const char* portForward;
    ClientType type;
  };
  const Case cases[] = {
      {false, false, false, "", ClientType::remote},       {false, false, false, "8080", ClientType::portForward},
      {true, false, false, "8080", ClientType::file},      {false, true, true, "8080", ClientType::camera},
      {false, false, true, "8080", ClientType::terminal},
  };
  for (const Case& c : cases) {
    ClientFields f;
    f.isFileTransfer = c.file;
    f.isViewCamera = c.camera;
    f.isTerminal = c.terminal;
    f.portForward = QString::fromLatin1(c.portForward);
    EXPECT_EQ(f.type_(), c.type) << c.portForward << c.file << c.camera << c.terminal;
  }
}

struct Hooks {
  int shown = 0, hidden = 0, raised = 0, minimized = 0, closed = 0;
  std::vector<std::pair<QString, std::int32_t>> connIds;
};

struct ServerCmTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  Hooks h;

  ServerModel& open(const char* app = "cm") {
    t = std::make_unique<ui_core::testing::TestWindow>(app, 0, &clock);
    ServerModel& m = t->w->globalFFI()->model<ServerModel>(*t->w);
    m.cm.showCmWindow = [this] { ++h.shown; };
    m.cm.hideCmWindow = [this] { ++h.hidden; };
    m.cm.windowOnTop = [this] { ++h.raised; };
    m.cm.minimize = [this] { ++h.minimized; };
    m.cm.close = [this] { ++h.closed; };
    m.cm.updateConnIdOfKey = [this](const QString& peer, std::int32_t id) { h.connIds.emplace_back(peer, id); };
    return m;
  }
  template <class T>
  void wait(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  static QJsonObject add(const std::string& client) {
    return {{"name", "add_connection"}, {"client", QString::fromStdString(client)}};
  }
  static QJsonObject removed(const char* id, const char* close) {
    return {{"name", "on_client_remove"}, {"id", id}, {"close", close}};
  }
  // The ids of the list, and the keys of the tabs, which must agree.
  static std::vector<int> ids(ServerModel& m) {
    std::vector<int> out;
    for (const auto& c : m.clients()) out.push_back(c->id);
    std::vector<int> keys;
    for (const auto& tab : m.tabController().tabs()) keys.push_back(tab.key.toInt());
    EXPECT_EQ(out, keys);
    return out;
  }
  std::size_t count(const char* op) const { return core.calls_of(op).size(); }
};

TEST_F(ServerCmTest, AddConnectionKeepsListedRecordsAndTheirTabs) {
  ServerModel& m = open();
  QSignalSpy notified(&m, &ServerModel::changed);
  m.addConnection(add(record(1, "p1", false)));
  ASSERT_EQ(ids(m), std::vector<int>{1});
  Client* first = m.clients().at(0);
  EXPECT_EQ(m.tabController().tabs()[0].label, "n1");
  EXPECT_FALSE(m.tabController().tabs()[0].closable);
  EXPECT_EQ(h.shown, 1);
  EXPECT_EQ(h.connIds, (std::vector<std::pair<QString, std::int32_t>>{{"p1", 1}}));
  // Listed and not authorized: only the privacy flag is taken.
  m.addConnection(add(record(1, "p1", false, R"("privacy_mode":true,"name":"other")")));
  ASSERT_EQ(ids(m), std::vector<int>{1});
  EXPECT_TRUE(first->privacyMode);
  EXPECT_EQ(first->name, "n1");
  EXPECT_FALSE(first->authorized);
  EXPECT_EQ(h.shown, 1);
  // Authorized now: the listed record is marked, its tab stays.
  m.addConnection(add(record(1, "p1", true, R"("privacy_mode":false)")));
  ASSERT_EQ(ids(m), std::vector<int>{1});
  EXPECT_EQ(m.clients().at(0), first);
  EXPECT_TRUE(first->authorized);
  EXPECT_FALSE(first->privacyMode);
  EXPECT_EQ(h.shown, 2);
  EXPECT_TRUE(m.cmHiddenTimerPending());
  // Listed and authorized: the privacy flag again, no tab, no window change.
  m.addConnection(add(record(1, "p1", true, R"("privacy_mode":true)")));
  EXPECT_TRUE(first->privacyMode);
  EXPECT_EQ(h.shown, 2);
  EXPECT_EQ(notified.size(), 4);
  // What does not decode changes nothing.
  for (const QJsonObject& bad : {QJsonObject{{"client", "{"}}, QJsonObject{{"client", 5}}, QJsonObject{},
                                 add(record(2, "p", true, R"("id":"2")"))})
    m.addConnection(bad);
  EXPECT_EQ(ids(m), std::vector<int>{1});
  EXPECT_EQ(notified.size(), 4);
}

TEST_F(ServerCmTest, ANewConnectionReplacesThePeersFirstEndedCard) {
  ServerModel& m = open();
  m.addConnection(add(record(1, "p", true)));
  m.addConnection(add(record(2, "q", true)));
  m.addConnection(add(record(3, "p", true)));
  m.onClientRemove(removed("1", "false"));
  m.onClientRemove(removed("3", "false"));
  EXPECT_TRUE(m.clients().at(0)->disconnected);
  m.addConnection(add(record(4, "p", true)));
  EXPECT_EQ(ids(m), (std::vector<int>{2, 3, 4}));
  // A record that comes in ended spares itself.
  m.addConnection(add(record(5, "r", true, R"("disconnected":true)")));
  EXPECT_EQ(ids(m), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(ServerCmTest, ClientRemovalMarksOrDropsAndTheLastHidesTheWindow) {
  ServerModel& m = open();
  m.addConnection(add(record(5, "p", true)));
  m.addConnection(add(record(6, "q", true)));
  QSignalSpy notified(&m, &ServerModel::changed);
  struct Step {
    QJsonObject event;
    std::vector<int> ids;
    bool fiveDisconnected;
    int hidden, notifications;
  };
  const Step steps[] = {
      {removed("5", "false"), {5, 6}, true, 0, 1},
      {removed("x5", "true"), {5, 6}, true, 0, 1},
      {removed("", "true"), {5, 6}, true, 0, 1},
      {QJsonObject{{"id", "5"}}, {5, 6}, true, 0, 1},
      {QJsonObject{{"id", 5}, {"close", "true"}}, {5, 6}, true, 0, 1},
      {removed("9", "true"), {5, 6}, true, 0, 2},
      {removed("5", "true"), {6}, false, 0, 3},
      {removed("6", "True"), {6}, false, 0, 4},
      {removed("6", "true"), {}, false, 1, 5},
  };
  for (const Step& s : steps) {
    m.onClientRemove(s.event);
    EXPECT_EQ(ids(m), s.ids) << QJsonDocument(s.event).toJson().toStdString();
    Client* five = m.clients().find(5);
    EXPECT_EQ(five && five->disconnected, s.fiveDisconnected);
    EXPECT_EQ(h.hidden, s.hidden);
    EXPECT_EQ(notified.size(), s.notifications);
  }
}

TEST_F(ServerCmTest, EmptyTicksHideAndTheThirteenthCloses) {
  ServerModel& m = open();
  auto tick = [&] { wait(m.statusTick()); };
  for (int i = 1; i <= 12; ++i) tick();
  EXPECT_EQ(h.hidden, 12);
  EXPECT_EQ(h.closed, 0);
  tick();
  EXPECT_EQ(h.closed, 1);
  tick();
  EXPECT_EQ(h.closed, 1) << "closes once";
  // A tick that sees a client restarts the count; disagreeing counts leave it.
  m.addConnection(add(record(1, "p", false)));
  const int shown = h.shown;
  tick();
  EXPECT_EQ(m.emptyTickCount, 0);
  EXPECT_EQ(h.shown, shown + 1);
  m.onClientRemove(removed("1", "true"));
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(m.emptyTickCount, 5);
  core.answers["cmCheckClientsLength"] = Value{std::string("1")};
  core.answers["cmGetClientsState"] = Value{"[" + record(2, "p", false) + "]"};
  tick();
  EXPECT_EQ(m.emptyTickCount, 5);
  EXPECT_TRUE(process_until([&] { return m.clients().length() == 1; }));
  core.answers.erase("cmCheckClientsLength");
  m.onClientRemove(removed("2", "true"));
  for (int i = 0; i < 7; ++i) tick();
  EXPECT_EQ(h.closed, 1);
  tick();
  EXPECT_EQ(h.closed, 2);
  const auto checks = core.calls_of("cmCheckClientsLength");
  ASSERT_FALSE(checks.empty());
  EXPECT_EQ(std::get<std::uint64_t>(checks.back().args.at(0)), 0u);
}

TEST_F(ServerCmTest, OutsideTheConnectionManagerTicksLeaveTheWindowAlone) {
  ServerModel& m = open("main");
  for (int i = 0; i < 14; ++i) wait(m.statusTick());
  m.addConnection(add(record(1, "p", false)));
  m.onClientRemove(removed("1", "true"));
  EXPECT_EQ(count("cmCheckClientsLength"), 0u);
  EXPECT_EQ(h.hidden + h.shown + h.closed, 0);
}

TEST_F(ServerCmTest, WhenTheWindowShowsRaisesAndMinimises) {
  struct Case {
    const char* name;
    bool hideCm;
    std::vector<std::string> records;  // added in order
    bool pointerAt1s;                  // pointer activity on the tabs 1 s after the last
    int shown, raised, minimized;
  };
  const Case cases[] = {
      {"waiting client", false, {record(1, "p", false)}, false, 1, 1, 0},
      {"authorized client", false, {record(1, "p", true)}, false, 1, 1, 1},
      {"a second tab restarts the wait", false, {record(1, "p", true), record(2, "q", true)}, false, 2, 2, 1},
      {"pointer activity keeps it", false, {record(1, "p", true)}, true, 1, 1, 0},
      {"hidden manager", true, {record(1, "p", true)}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    h = {};
    ServerModel& m = open();
    m.hideCm = c.hideCm;
    for (const auto& r : c.records) {
      m.addConnection(add(r));
      clock.advance(500);
    }
    if (c.pointerAt1s) {
      clock.advance(500);
      m.cancelCmHiddenTimer();
    }
    clock.advance(4000);
    EXPECT_EQ(h.raised, c.raised) << c.name;
    EXPECT_EQ(h.minimized, c.minimized) << c.name;
    EXPECT_FALSE(m.cmHiddenTimerPending()) << c.name;
    if (c.hideCm) {
      EXPECT_EQ(h.shown, 0) << c.name;
    }
    t.reset();
  }
}

TEST_F(ServerCmTest, AnIncomingCallRaisesTheWindow) {
  ServerModel& m = open();
  m.addConnection(add(record(1, "p", true)));
  clock.advance(0);
  const int raised = h.raised;
  QSignalSpy notified(&m, &ServerModel::changed);
  QJsonObject call{{"client", QString::fromStdString(record(1, "p", true, R"("incoming_voice_call":true)"))}};
  m.updateVoiceCallState(call);
  clock.advance(0);
  EXPECT_TRUE(m.clients().at(0)->incomingVoiceCall);
  EXPECT_EQ(h.raised, raised + 1);
  EXPECT_EQ(notified.size(), 1);
  m.updateVoiceCallState(QJsonObject{{"client", QString::fromStdString(record(9, "p", true, R"("in_voice_call":true)"))}});
  m.updateVoiceCallState(QJsonObject{{"client", "nope"}});
  EXPECT_EQ(notified.size(), 1);
}

TEST_F(ServerCmTest, AReReadReplacesTheListAndSkipsBadElements) {
  ServerModel& m = open();
  m.addConnection(add(record(9, "z", false)));
  QSignalSpy notified(&m, &ServerModel::changed);
  struct Step {
    std::string answer;
    std::vector<int> ids;
    int notifications, hidden;
  };
  const Step steps[] = {
      {"not json", {9}, 0, 0},
      {"{\"a\":1}", {9}, 0, 0},
      {"[" + record(1, "p", false) + ", 5 ,\n" + record(2, "q", true) + "]", {1, 2}, 1, 0},
      // The same count does not notify; a bad element is skipped.
      {"[" + record(3, "p", false) + "," + record(4, "q", true, R"("file":"no")") + "," + record(5, "r", false) + "]",
       {3, 5}, 1, 0},
      {"[ ]", {}, 2, 1},
  };
  for (const Step& s : steps) {
    core.answers["cmGetClientsState"] = Value{s.answer};
    wait(m.updateClientState());
    EXPECT_EQ(ids(m), s.ids) << s.answer;
    EXPECT_EQ(notified.size(), s.notifications) << s.answer;
    EXPECT_EQ(h.hidden, s.hidden) << s.answer;
  }
}

TEST_F(ServerCmTest, AFileConnectionInheritsTheRevokedFilePermission) {
  struct Case {
    const char* name;
    std::string desktop;  // the peer's other connection
    std::string incoming;
    bool fails;
    bool file;  // of the incoming one, at the end
    std::size_t switches;
  };
  const std::string ft = R"("is_file_transfer":true)";
  const Case cases[] = {
      {"revoked on a live one", record(1, "p", true, R"("file":false)"), record(2, "p", true, ft), false, false, 1},
      {"the core refuses", record(1, "p", true, R"("file":false)"), record(2, "p", true, ft), true, true, 1},
      {"the other one ended", record(1, "p", true, R"("file":false,"disconnected":true)"), record(2, "p", true, ft),
       false, true, 0},
      {"another peer", record(1, "q", true, R"("file":false)"), record(2, "p", true, ft), false, true, 0},
      {"not a file connection", record(1, "p", true, R"("file":false)"), record(2, "p", true), false, true, 0},
      {"not authorized", record(1, "p", true, R"("file":false)"), record(2, "p", false, ft), false, true, 0},
      {"allowed there", record(1, "p", true), record(2, "p", true, ft), false, true, 0},
  };
  for (const Case& c : cases) {
    core.seen.clear();
    core.failures.clear();
    if (c.fails) core.failures["cmSwitchPermission"] = "refused";
    ServerModel& m = open();
    m.addConnection(add(c.desktop));
    m.addConnection(add(c.incoming));
    process_until([] { return false; }, std::chrono::seconds(0));
    QCoreApplication::processEvents();
    Client* incoming = m.clients().find(2);
    ASSERT_NE(incoming, nullptr) << c.name;
    EXPECT_TRUE(process_until([&] { return incoming->file == c.file; }, std::chrono::seconds(2))) << c.name;
    const auto switches = core.calls_of("cmSwitchPermission");
    ASSERT_EQ(switches.size(), c.switches) << c.name;
    if (c.switches) {
      EXPECT_EQ(std::get<std::int64_t>(switches[0].args.at(0)), 2) << c.name;
      EXPECT_EQ(switches[0].text(1), "file") << c.name;
      EXPECT_EQ(std::get<bool>(switches[0].args.at(2)), false) << c.name;
    }
    t.reset();
  }
}

TEST_F(ServerCmTest, AcceptJumpCloseAllAndTheLoginTag) {
  ServerModel& m = open();
  m.addConnection(add(record(3, "p", false)));
  m.addConnection(add(record(8, "q", false)));
  m.sendLoginResponse(m.clients().at(0));
  EXPECT_TRUE(m.clients().at(0)->authorized);
  ASSERT_EQ(count("cmLoginRes"), 1u);
  EXPECT_EQ(std::get<std::int64_t>(core.calls_of("cmLoginRes")[0].args.at(0)), 3);
  EXPECT_TRUE(std::get<bool>(core.calls_of("cmLoginRes")[0].args.at(1)));
  m.jumpTo(3);
  EXPECT_EQ(m.tabController().selected(), 0);
  m.jumpTo(77);
  EXPECT_EQ(m.tabController().selected(), 0);
  EXPECT_EQ(ServerModel::getLoginDialogTag(8), "LOGIN8");
  int removals = 0;
  m.tabController().onRemoved = [&](int, const QString&) { ++removals; };
  core.failures["cmCloseConnection#2"] = "gone";
  wait(m.closeAll());
  EXPECT_EQ(count("cmCloseConnection"), 2u);
  EXPECT_EQ(ids(m), std::vector<int>{});
  EXPECT_EQ(removals, 0);
}

TEST_F(ServerCmTest, ShowElevationOnlyForTheTextTrue) {
  ServerModel& m = open();
  QSignalSpy notified(&m, &ServerModel::changed);
  struct Step {
    QJsonValue show;
    bool shown;
    int notifications;
  };
  const Step steps[] = {{"true", true, 1}, {true, true, 1}, {"True", false, 2}, {"1", false, 2},
                        {QJsonValue(), false, 2}, {"true", true, 3}};
  for (const Step& s : steps) {
    m.setShowElevationEvent(QJsonObject{{"show", s.show}});
    EXPECT_EQ(m.showElevation(), s.shown);
    EXPECT_EQ(notified.size(), s.notifications);
  }
}

TEST_F(ServerCmTest, TheGlobalStreamReachesTheModelsOnlyWithItsOwnEvents) {
  open();
  t->w->global_ffi_factory = make_global_ffi;
  (void)t->w->initGlobalFFI();
  ServerModel& m = t->w->globalFFI()->model<ServerModel>(*t->w);
  CmFileModel& files = CmFileModel::of(*t->w);
  files.updateCurrentClientId(4);
  clock.advance(0);
  wait(m.startService());
  EXPECT_EQ(count("mainStartService"), 1u);
  ASSERT_EQ(core.streams.size(), 1u);
  const auto window = core.streams.begin()->first;
  auto push = [&](const QJsonObject& e) {
    ASSERT_TRUE(core.push(window, QJsonDocument(e).toJson(QJsonDocument::Compact).toStdString()));
  };
  push(add(record(4, "p", true)));
  push(QJsonObject{{"name", "cm_file_transfer_log"}, {"create_dir", R"({"connId":4,"id":1,"path":"/a"})"}});
  // A session's event of the global stream changes nothing here.
  push(QJsonObject{{"name", "clipboard"}, {"content", "not for the clipboard"}});
  push(QJsonObject{{"name", "show_elevation"}, {"show", "true"}});
  EXPECT_TRUE(process_until([&] { return m.showElevation(); }, std::chrono::seconds(5)));
  EXPECT_EQ(ids(m), std::vector<int>{4});
  EXPECT_EQ(files.jobTable(4)->length(), 1);
  EXPECT_TRUE(t->services.clipboard.texts.empty());
}

}  // namespace
}  // namespace ui_models
