#include "core_standin/standin.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <fstream>

#include "../../bridge/src/qt_testing.hpp"
#include "corvella_impl.hpp"
#include "corvella_sweep.hpp"
#include "jvq_common/base/log.hpp"
#include "bridge/errors.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace core_standin {
namespace {

using app_core::kStandinErrorCode;
using app_core::Reply;
using bridge::testing::app;
using bridge::testing::process_until;
using ui_abi::Op;

// Counts what every operation answered when called with empty arguments: its typed
// default, or a refusal by the part that answers it (bad input is refused, never taken).
struct Sweep {
  int pending = 0;
  std::vector<std::string> failures;
  std::vector<bridge::BridgeStream<QString>> text_streams;
  std::vector<bridge::BridgeStream<bridge::EventToUI>> event_streams;

  static bool refused(const std::exception& e) {
    const auto* b = dynamic_cast<const bridge::BridgeError*>(&e);
    return b && (b->code() == kStandinErrorCode || b->code() == bridge::kExecuteSync);
  }
  void fail(Op op, const std::string& why) {
    failures.push_back(std::string(ui_abi::spec(op).name) + ": " + why);
  }

  template <class T>
  void async(Op op, QFuture<T> f) {
    ++pending;
    f.then(QtFuture::Launch::Sync, [this](QFuture<T>) {
       --pending;
     }).onFailed([this, op](const std::exception& e) {
      --pending;
      if (!refused(e)) fail(op, e.what());
    });
  }
  template <class F>
  void sync(Op op, F&& call) {
    try {
      (void)call();
    } catch (const std::exception& e) {
      if (!refused(e)) fail(op, e.what());
    }
  }
  template <class T>
  void stream(Op op, bridge::BridgeStream<T> s) {
    // The global stream carries the events that some operations answer with.
    s.listen(
        [this, op](T) {
          if constexpr (!std::is_same_v<T, QString>) {
            fail(op, "unexpected item");
          } else {
            (void)this, (void)op;  // text items are expected
          }
        },
        [this, op](std::exception_ptr) { fail(op, "stream error"); });
    if constexpr (std::is_same_v<T, QString>)
      text_streams.push_back(s);
    else
      event_streams.push_back(s);
  }
};

// Settings the parts write go to a HOME of the test's own.
class Standin : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    quillon_testing::reset_process_state_for_tests();
  }
  void TearDown() override {
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }
  quillon_testing::TempDir home_;
  quillon_testing::ScopedEnv home_env_{"HOME", home_.path().string()};
};

TEST_F(Standin, EveryOperationAnswersItsTypedDefaultWithoutLeaks) {
  StandinCore core{Scenario{}};
  core.install();
  auto before = core_abi::record_stats();
  {
    bridge::BridgeWindow window;
    bridge::CorvellaImpl impl(window);
    Sweep sweep;
    bridge::sweep_all_ops(impl, sweep);
    ASSERT_TRUE(process_until([&] { return sweep.pending == 0; }))
        << sweep.pending << " async calls unanswered";
    EXPECT_TRUE(sweep.failures.empty()) << sweep.failures.front();
    EXPECT_EQ(sweep.text_streams.size() + sweep.event_streams.size(), ui_abi::kStreamOpCount);
    EXPECT_EQ(core.calls().entries().size(), ui_abi::kOpCount);
  }
  auto after = core_abi::record_stats();
  EXPECT_EQ(after.records_allocated - before.records_allocated,
            after.records_released - before.records_released);
  EXPECT_EQ(after.replies_made - before.replies_made,
            static_cast<std::int64_t>(ui_abi::kSyncOpCount));
  EXPECT_EQ(after.replies_freed - before.replies_freed, after.replies_made - before.replies_made);
}

TEST_F(Standin, TwoWindowsEachGetTheirOwnGlobalStream) {
  StandinCore core{Scenario{}};
  core.install();
  bridge::BridgeWindow main_window, remote_window;
  bridge::CorvellaImpl main_impl(main_window), remote_impl(remote_window);
  std::vector<QString> main_items, remote_items;
  auto main_stream = main_impl.startGlobalEventStream("main");
  main_stream.listen([&](QString s) { main_items.push_back(s); });
  auto remote_stream = remote_impl.startGlobalEventStream(QStringLiteral("remote,%1").arg(3));
  remote_stream.listen([&](QString s) { remote_items.push_back(s); });

  EXPECT_TRUE(core.push_global("remote,3", "{\"name\":\"r\"}"));
  EXPECT_TRUE(core.push_global("main", "{\"name\":\"m\"}"));
  EXPECT_FALSE(core.push_global("cm", "{}"));
  ASSERT_TRUE(process_until([&] { return main_items.size() == 1 && remote_items.size() == 1; }));
  EXPECT_EQ(main_items[0], "{\"name\":\"m\"}");
  EXPECT_EQ(remote_items[0], "{\"name\":\"r\"}");

  // The core knows which window called.
  (void)main_impl.mainGetOption("a");
  (void)remote_impl.mainGetOption("b");
  auto calls = core.calls().entries();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[calls.size() - 2].window, main_window.id());
  EXPECT_EQ(calls[calls.size() - 1].window, remote_window.id());
  EXPECT_EQ(calls[1].args, "appType=\"remote,3\"");
}

// Answers two operations of its own; one async reply is dropped unanswered.
class EchoPart : public Component {
 public:
  std::vector<Op> ops() const override {
    return {Op::mainGetOptionSync, Op::mainGetOption, Op::mainGetMyId};
  }
  void on_async(Reply reply, core_abi::Call call) override {
    if (call.op == Op::mainGetOption) reply.ok(ui_abi::Value{"async " + call.text("key")});
  }
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    if (call.text("key").empty()) return std::unexpected(std::string("no key"));
    return ui_abi::Value{"sync " + call.text("key")};
  }
};

TEST_F(Standin, PartsAnswerTheirOperationsAndTheOthersKeepTheirDefaults) {
  StandinCore core{Scenario{}};
  core.add_component(std::make_unique<EchoPart>());
  core.install();
  bridge::BridgeWindow a, b;
  bridge::CorvellaImpl impl_a(a), impl_b(b);
  EXPECT_EQ(impl_a.mainGetOptionSync("k"), "sync k");
  EXPECT_THROW((void)impl_a.mainGetOptionSync(""), bridge::BridgeError);
  auto routed = impl_a.mainGetOption("k");
  auto dropped = impl_a.mainGetMyId();
  // An operation no part names keeps its typed default.
  auto other = impl_a.sessionChangeResolution(QUuid::createUuid(), 0, 800, 600);
  ASSERT_TRUE(process_until(
      [&] { return routed.isFinished() && dropped.isFinished() && other.isFinished(); }));
  EXPECT_EQ(routed.result(), "async k");
  EXPECT_EQ(dropped.result(), "");
  EXPECT_NO_THROW(other.waitForFinished());

  std::vector<QString> got_a, got_b;
  auto sa = impl_a.startGlobalEventStream("main");
  sa.listen([&](QString s) { got_a.push_back(s); });
  auto sb = impl_b.startGlobalEventStream("cm");
  sb.listen([&](QString s) { got_b.push_back(s); });
  EXPECT_EQ(core.push_to_other_windows(a.id(), "{\"name\":\"others\"}"), 1u);
  EXPECT_TRUE(core.push_to_window(a.id(), "{\"name\":\"own\"}"));
  ASSERT_TRUE(process_until([&] { return got_a.size() == 1 && got_b.size() == 1; }));
  EXPECT_EQ(got_a[0], "{\"name\":\"own\"}");
  EXPECT_EQ(got_b[0], "{\"name\":\"others\"}");
}

// The connect status a run scripts: the scenario's text first, then the control
// command's, each answered as it stands (also when it is no JSON at all).
TEST_F(Standin, TheConnectStatusFollowsItsFlagAndControlCommand) {
  auto scenario = parse_scenario(R"({"flags": {"connect_status": "{\"status_num\":0}"}})");
  ASSERT_TRUE(scenario) << scenario.error().message;
  StandinCore core{std::move(*scenario)};
  core.install();
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl(window);
  auto status = [&] {
    auto f = impl.mainGetConnectStatus();
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
    return f.resultCount() ? f.result().toStdString() : std::string("(none)");
  };
  EXPECT_EQ(status(), R"({"status_num":0})");
  EXPECT_EQ(run_control_command(core, R"({"cmd":"connect_status","status":"not json"})").dump(), R"({"ok":true})");
  EXPECT_EQ(status(), "not json");
  EXPECT_TRUE(run_control_command(core, R"({"cmd":"connect_status","status":2})").contains("error"));
  EXPECT_EQ(status(), "not json");
  auto bad = parse_scenario(R"({"flags": {"connect_status": {"status_num": 1}}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "flag \"connect_status\" is not text");
}

TEST_F(Standin, TheCallLogMasksSecrets) {
  jvq_common::log::reset_redactions_for_tests();
  StandinCore core{Scenario{}};
  core.install();
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl(window);
  QUuid session = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
  (void)impl.sessionLogin(session, "root", "os-secret-1", "peer-secret-1", true);
  (void)impl.mainSetLocalOption("access_token", "token-secret-1");
  (void)impl.mainSetLocalOption("theme", "dark");
  (void)impl.mainSetUnlockPin("4711");
  (void)impl.sessionPeerOption(session, "os-password", "os-secret-2");
  (void)impl.sessionPeerOption(session, "auto-login", "Y");
  auto calls = core.calls().entries();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(
      calls[0].args,
      "sessionId=00112233-4455-6677-8899-aabbccddeeff, osUsername=\"root\", osPassword=<secret>, "
      "password=<secret>, remember=true");
  EXPECT_EQ(calls[1].args, "key=\"access_token\", value=<secret>");
  EXPECT_EQ(calls[2].args, "key=\"theme\", value=\"dark\"");
  EXPECT_EQ(calls[3].args, "pin=<secret>");
  EXPECT_EQ(calls[4].args,
            "sessionId=00112233-4455-6677-8899-aabbccddeeff, key=\"os-password\", value=<secret>");
  EXPECT_EQ(calls[5].args,
            "sessionId=00112233-4455-6677-8899-aabbccddeeff, key=\"auto-login\", value=\"Y\"");
  EXPECT_EQ(jvq_common::log::redact("x os-secret-1 token-secret-1 os-secret-2"),
            "x <redacted> <redacted> <redacted>");
  jvq_common::log::reset_redactions_for_tests();
}

TEST(Scenario, ReadsOrRefusesNamingTheFile) {
  quillon_testing::TempDir dir;
  struct Case {
    const char* text;   // null: no file
    std::string error;  // empty: accepted
  };
  // A value nested beyond the reader's limit, even where any value would do.
  const std::string deep =
      R"({"flags": {"x": )" + std::string(127, '[') + std::string(127, ']') + "}}";
  const Case cases[] = {
      {nullptr, "No such file"},
      {"{", "not valid JSON"},
      {deep.c_str(), "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"flag": 1})", "unknown member \"flag\""},
      {R"({"faults": {"noSuchOp": "x"}})", "fault for unknown operation \"noSuchOp\""},
      {R"({"peers": [{"name": "x"}]})", "a peer is not an object with a text \"id\""},
      {R"({"flags": {"signed_in": true}})", "unknown flag \"signed_in\""},
      {R"({"peers": [{"id": "1", "frame_interval_ms": 100.9}]})",
       "peer \"1\": \"frame_interval_ms\" is not an integer"},
      {R"({"peers": [{"id": "1", "drop_after_frames": 4294967296}]})",
       "peer \"1\": \"drop_after_frames\" is out of range"},
      {R"({"peers": [{"id": "1", "resolution_delay_ms": -1}]})",
       "peer \"1\": \"resolution_delay_ms\" out of range"},
      {R"({"peers": [{"id": "1", "resolution_delay_ms": 60001}]})",
       "peer \"1\": \"resolution_delay_ms\" out of range"},
      {R"({"peers": [{"id": "1", "displays": [{"width": 1e3, "height": 600}]}]})",
       "peer \"1\": \"width\" is not an integer"},
      {R"({"peers": [{"id": "../../etc"}]})",
       "peer \"../../etc\": the id is not 1 to 64 of 0-9, A-Z, a-z, '_' and '-'"},
      {R"({"peers": [{"id": ""}]})", "peer \"\": the id is not 1 to 64"},
      {R"({"peers": [{"id": "a"}, {"id": "b"}, {"id": "a"}]})", "peer \"a\" is listed twice"},
      {R"({"peers": [{"id": "1", "permissions": {"keyboard": "no"}}]})",
       "peer \"1\": the permission \"keyboard\" is not true or false"},
      {R"({"peers": [{"id": "1", "platform_additions": ["is_wayland"]}]})",
       "peer \"1\": \"platform_additions\" is not an object"},
      {R"({"peers": [{"id": "1", "sas_enabled": "true"}]})", "peer \"1\": \"sas_enabled\" has the wrong type"},
      {R"({"flags": {"installed": true}, "peers": [{"id": "123"}], "faults": {"mainGetOption": "down"}})",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto path = dir.path() / ("s" + std::to_string(n++) + ".json");
    if (c.text) std::ofstream(path) << c.text;
    auto s = load_scenario(path);
    if (c.error.empty()) {
      ASSERT_TRUE(s) << s.error().message;
      EXPECT_EQ(s->faults.at("main_get_option"), "down");
      EXPECT_EQ(s->peers.size(), 1u);
    } else if (s) {
      ADD_FAILURE() << "accepted: " << c.text;
    } else {
      EXPECT_NE(s.error().message.find(path.string()), std::string::npos) << s.error().message;
      EXPECT_NE(s.error().message.find(c.error), std::string::npos) << s.error().message;
    }
  }
}

TEST_F(Standin, FaultsFailTheirOperation) {
  auto scenario =
      parse_scenario(R"({"faults": {"mainGetOption": "down", "mainGetLocalOption": "gone"}})");
  ASSERT_TRUE(scenario);
  StandinCore core{*scenario};
  core.install();
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl(window);
  auto f = impl.mainGetOption("k");
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  try {
    (void)f.result();
    ADD_FAILURE() << "no error";
  } catch (const bridge::BridgeError& e) {
    EXPECT_EQ(e.code(), "STANDIN");
    EXPECT_EQ(e.message(), "down");
  }
  try {
    (void)impl.mainGetLocalOption("k");
    ADD_FAILURE() << "no error";
  } catch (const bridge::BridgeError& e) {
    EXPECT_EQ(e.code(), "EXECUTE_SYNC");
    EXPECT_EQ(e.message(), "gone");
  }
}

TEST(StandinStart, AMissingScenarioStopsStartUp) {
  quillon_testing::TempDir dir;
  auto missing = dir.path() / "missing.json";
  {
    quillon_testing::ScopedEnv scenario("QUILLON_STANDIN_SCENARIO", missing.string());
    quillon_testing::ScopedEnv control("QUILLON_STANDIN_CONTROL", std::nullopt);
    auto started = start_standin_from_environment();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find(missing.string()), std::string::npos)
        << started.error().message;
  }
  quillon_testing::ScopedEnv scenario("QUILLON_STANDIN_SCENARIO", std::nullopt);
  quillon_testing::ScopedEnv control("QUILLON_STANDIN_CONTROL",
                                     (dir.path() / "c" / "s.sock").string());
  auto started = start_standin_from_environment();
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "c" / "s.sock"));
}

TEST(ControlPeer, OnlyTheSameUser) {
  EXPECT_TRUE(check_control_peer(1000, 1000));
  EXPECT_FALSE(check_control_peer(1001, 1000));
  EXPECT_FALSE(check_control_peer(0, 1000));
}

// A client of the control socket, one line out and one line back.
class ControlClient {
 public:
  explicit ControlClient(const std::filesystem::path& path, int wait_s = 30) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{wait_s, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~ControlClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  std::string exchange(const std::string& line) {
    std::size_t off = 0;
    while (off < line.size()) {
      ssize_t n = ::send(fd_, line.data() + off, line.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    std::string reply;
    char c;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
    return reply;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST_F(Standin, ControlSocketInjectsEventsAndRefusesBadLines) {
  quillon_testing::TempDir dir;
  auto path = dir.path() / "control" / "standin.sock";
  StandinCore core{Scenario{}};
  core.install();
  auto server = ControlServer::start(core, path);
  ASSERT_TRUE(server) << server.error().message;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl(window);
  std::vector<QString> global;
  auto g = impl.startGlobalEventStream("main");
  g.listen([&](QString s) { global.push_back(s); });
  std::vector<bridge::EventToUI> session_items;
  QUuid session = QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
  auto s = impl.sessionStart(session, "peer");
  s.listen([&](bridge::EventToUI e) { session_items.push_back(e); });

  ControlClient client(path);
  ASSERT_TRUE(client.connected());
  struct Case {
    std::string line;
    std::string reply;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {R"({"cmd":"global","app_type":"main","event":{"name":"x"}})", R"({"ok":true})"},
      {R"({"cmd":"session","session_id":"00112233-4455-6677-8899-aabbccddeeff","event":"close"})",
       R"({"ok":true})"},
      {R"({"cmd":"global","app_type":"cm","event":{}})",
       R"({"error":"no global stream of \"cm\""})"},
      {R"({"cmd":"session","session_id":"nope","event":"close"})", ""},
      {R"({"cmd":"reboot"})", R"({"error":"unknown command \"reboot\""})"},
      {"not json", R"({"error":"command is not a JSON object"})"},
      {"{\"cmd\":\"calls\"}\0{\"cmd\":\"reboot\"}"s,
       R"({"error":"command holds a NUL byte"})"},
      {"{\"cmd\":\"global\"\0,\"x\":1}"s, R"({"error":"command holds a NUL byte"})"},
      {R"({"cmd":"calls"} {"cmd":"calls"})", R"({"error":"command is not a JSON object"})"},
      {R"({"cmd":"calls"} x)", R"({"error":"command is not a JSON object"})"},
  };
  for (const Case& c : cases) {
    std::string reply = client.exchange(c.line + "\n");
    if (c.reply.empty())
      EXPECT_TRUE(reply.starts_with("{\"error\":")) << reply;
    else
      EXPECT_EQ(reply, c.reply) << c.line;
  }
  ASSERT_TRUE(process_until([&] { return global.size() == 1 && session_items.size() == 1; }));
  EXPECT_EQ(global[0], "{\"name\":\"x\"}");
  EXPECT_EQ(session_items[0], (bridge::EventToUI{bridge::EventToUI::Event{"close"}}));

  std::string calls = client.exchange("{\"cmd\":\"calls\",\"last\":1}\n");
  EXPECT_NE(calls.find("session_start"), std::string::npos) << calls;

  // A line over the limit gets an error and ends the connection.
  std::string huge(ControlServer::kMaxLine + 10, 'x');
  EXPECT_EQ(client.exchange(huge + "\n"), R"({"error":"command longer than 65536 bytes"})");
  EXPECT_EQ(client.exchange("{\"cmd\":\"calls\"}\n"), "");
  (*server)->stop();
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A socket path where something else listens, or where an earlier run left its file.
TEST_F(Standin, ControlSocketInUseIsKeptAndAStaleOneReplaced) {
  quillon_testing::TempDir dir;
  StandinCore core{Scenario{}};
  auto path = dir.path() / "control" / "standin.sock";
  auto first = ControlServer::start(core, path);
  ASSERT_TRUE(first) << first.error().message;
  auto second = ControlServer::start(core, path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "control socket " + path.string() + ": in use");
  {
    ControlClient client(path);  // the first still answers on its own file
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.exchange("{\"cmd\":\"calls\",\"last\":0}\n"), R"({"calls":[],"ok":true})");
  }
  (*first)->stop();

  // A socket file nobody listens on any more.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(std::filesystem::exists(path));
  auto third = ControlServer::start(core, path);
  ASSERT_TRUE(third) << third.error().message;
  ControlClient client(path);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.exchange("{\"cmd\":\"calls\",\"last\":0}\n"), R"({"calls":[],"ok":true})");
}

TEST_F(Standin, ControlSocketBoundsItsConnectionsAndClosesIdleOnes) {
  quillon_testing::TempDir dir;
  StandinCore core{Scenario{}};
  auto path = dir.path() / "control" / "standin.sock";
  ControlServer::Options options;
  options.idle = std::chrono::milliseconds(300);
  auto server = ControlServer::start(core, path, options);
  ASSERT_TRUE(server) << server.error().message;
  const std::string ping = "{\"cmd\":\"calls\",\"last\":0}\n";
  const std::string pong = R"({"calls":[],"ok":true})";
  std::vector<std::unique_ptr<ControlClient>> open;
  for (std::size_t i = 0; i < ControlServer::kMaxConnections; ++i) {
    open.push_back(std::make_unique<ControlClient>(path, 3));
    ASSERT_TRUE(open.back()->connected());
    ASSERT_EQ(open.back()->exchange(ping), pong) << i;
  }
  {
    ControlClient extra(path, 3);
    EXPECT_EQ(extra.exchange(ping), R"({"error":"too many control connections"})");
    EXPECT_EQ(extra.exchange(ping), "");  // and closed
  }
  // Each idle connection is closed after the idle time (the read sees its end), which
  // makes room again.
  for (auto& c : open) EXPECT_EQ(c->exchange(""), "");
  open.clear();
  ControlClient again(path);
  EXPECT_EQ(again.exchange(ping), pong);
  EXPECT_EQ(ControlServer::Options{}.idle, std::chrono::seconds(30));
}

}  // namespace
}  // namespace core_standin
