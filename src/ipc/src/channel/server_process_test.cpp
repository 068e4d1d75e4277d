// The server and its clients as real processes: peer users (a client drops to another
// uid after starting as root), executables (copies of the peer program), stale and
// live sockets, and the end of the host agent on Close.
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include "ipc/auth.hpp"
#include "ipc_test_support.hpp"
#include "testing/testing.hpp"

namespace ipc::testing {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ServerProcess : public IpcTest {
 protected:
  stdfs::path console = tmp.path() / "console";
  int runs = 0;

  void SetUp() override {
    IpcTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (peers drop to other users)";
    std::ofstream(console) << "";
    ASSERT_EQ(::chown(console.c_str(), 1234, 1234), 0);
  }

  std::vector<std::string> env(const std::string& postfix,
                               std::vector<std::string> extra = {}) const {
    std::vector<std::string> e = {"HOME=" + tmp.path().string(), "IPC_TEST_APP=" + app,
                                  "IPC_TEST_POSTFIX=" + postfix,
                                  "IPC_TEST_CONSOLE=" + console.string()};
    e.insert(e.end(), extra.begin(), extra.end());
    return e;
  }

  stdfs::path socket_path(const std::string& postfix) const {
    bool prot = jvq_common::config::is_protected_ipc_postfix(postfix);
    return (prot ? service_dir() : user_dir()) / ("ipc" + postfix);
  }

  // A server process; ready once its pid file names it.
  std::unique_ptr<quillon_testing::Child> serve(const std::string& postfix,
                                                const std::string& exe = IPC_TEST_PEER,
                                                const std::string& mode = "serve",
                                                std::vector<std::string> extra = {},
                                                std::optional<stdfs::path> pid_at = std::nullopt) {
    quillon_testing::Child::Options o;
    o.env = env(postfix, extra);
    o.stdout_file = tmp.path() / ("server-" + postfix + ".out");
    o.stderr_file = tmp.path() / ("server-" + postfix + ".log");
    auto child = std::make_unique<quillon_testing::Child>(std::vector<std::string>{exe, mode}, o);
    stdfs::path pid_file = pid_at ? *pid_at : stdfs::path(socket_path(postfix).string() + ".pid");
    EXPECT_TRUE(quillon_testing::wait_until(
        [&] { return slurp(pid_file) == std::to_string(child->pid()); }, 10s))
        << slurp(*o.stderr_file);
    return child;
  }
  std::string server_log(const std::string& postfix) const {
    return slurp(tmp.path() / ("server-" + postfix + ".log"));
  }
  std::string server_out(const std::string& postfix) const {
    return slurp(tmp.path() / ("server-" + postfix + ".out"));
  }

  struct Reply {
    int status = -1;
    std::string out;
  };
  // One request from a client process; `uid` drops the client to that user first.
  Reply request(const std::string& postfix, const std::string& json,
                std::optional<int> uid = std::nullopt, const std::string& exe = IPC_TEST_PEER,
                std::vector<std::string> extra = {}, const std::string& mode = "request") {
    extra.push_back("IPC_TEST_REQUEST=" + json);
    if (uid) extra.push_back("IPC_TEST_UID=" + std::to_string(*uid));
    quillon_testing::Child::Options o;
    o.env = env(postfix, extra);
    o.stdout_file = tmp.path() / ("client-" + std::to_string(runs++) + ".out");
    quillon_testing::Child c({exe, mode}, o);
    auto st = c.wait(15s);
    Reply r;
    if (st && WIFEXITED(*st)) r.status = WEXITSTATUS(*st);
    r.out = slurp(*o.stdout_file);
    return r;
  }
  // A copy of the peer program at `to` (a copy, not a link: another file).
  static std::string copy_peer(const stdfs::path& to) {
    stdfs::create_directories(to.parent_path());
    stdfs::copy_file(IPC_TEST_PEER, to, stdfs::copy_options::overwrite_existing);
    stdfs::permissions(
        to, stdfs::perms::owner_all | stdfs::perms::group_exec | stdfs::perms::others_exec);
    return to.string();
  }
};

constexpr const char* kAskSync = R"({"t":"SyncConfig","c":null})";

TEST_F(ServerProcess, ServiceAdmitsRootAndTheConsoleUserOnly) {
  auto server = serve("_service");
  auto root = request("_service", kAskSync);
  EXPECT_EQ(root.status, 0) << root.out;
  EXPECT_TRUE(root.out.starts_with(R"(REPLY {"t":"SyncConfig","c":[{)")) << root.out;

  auto console_user = request("_service", kAskSync, 1234);
  EXPECT_EQ(console_user.status, 0) << console_user.out << server_log("_service");

  auto other = request("_service", kAskSync, 65534);
  EXPECT_NE(other.status, 0);
  EXPECT_EQ(other.out.find("REPLY {"), std::string::npos) << other.out;
  auto again = request("_service", kAskSync, 65534);
  EXPECT_NE(again.status, 0);
  std::string log = server_log("_service");
  const std::string line =
      "Rejected unauthorized connection on protected service-scoped IPC channel: postfix=_service, "
      "peer_uid=Some(65534), active_uid=Some(1234)";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "throttled within 5 s";

  // Without a readable console device only root passes.
  stdfs::remove(console);
  EXPECT_NE(request("_service", kAskSync, 1234).status, 0);
  EXPECT_EQ(request("_service", kAskSync).status, 0);
}

TEST_F(ServerProcess, ServiceClosesOnAnythingButSettingsSync) {
  auto server = serve("_service");
  auto close = request("_service", R"({"t":"Close"})");
  EXPECT_NE(close.out.find("NOREPLY reset by the peer"), std::string::npos) << close.out;
  auto garbage = request("_service", "not json");
  EXPECT_NE(garbage.out.find("NOREPLY reset by the peer"), std::string::npos) << garbage.out;
  EXPECT_TRUE(server->running());
  std::string log = server_log("_service");
  EXPECT_NE(log.find("Rejected non-sync data on protected _service IPC channel: postfix=_service, "
                     "data_kind=Discriminant(8), peer_uid=Some(0)"),
            std::string::npos)
      << log;
  EXPECT_EQ(request("_service", kAskSync).status, 0);
}

TEST_F(ServerProcess, ExecutableMustBeTheServersOwnOrASiblingOnService) {
  auto server = serve("_service");
  auto stranger = copy_peer(tmp.path() / "elsewhere" / "ipc_test_peer");
  EXPECT_NE(request("_service", kAskSync, std::nullopt, stranger).status, 0);
  std::string log = server_log("_service");
  EXPECT_NE(
      log.find("Rejected unauthorized connection on protected service-scoped IPC channel due to "
               "executable mismatch: postfix=_service, peer_pid=Some("),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("Peer executable path mismatch on ipc channel '_service'"), std::string::npos);
  server.reset();

  // The app beside the service, named like the application in another letter case.
  auto service = copy_peer(tmp.path() / "bundle" / "service");
  std::string upper = app;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto sibling = copy_peer(tmp.path() / "bundle" / upper);
  auto svc = serve("_service", service);
  EXPECT_EQ(request("_service", kAskSync, 1234, sibling).status, 0) << server_log("_service");
  // The same pair on an input channel: only the very same file passes.
  auto input = serve("_uinput_t", service);
  EXPECT_NE(request("_uinput_t", kAskSync, std::nullopt, sibling).status, 0);
  EXPECT_NE(
      server_log("_uinput_t").find("Peer executable path mismatch on ipc channel '_uinput_t'"),
      std::string::npos);
  EXPECT_EQ(request("_uinput_t", kAskSync, std::nullopt, service).status, 0);
}

// Refusals of either rule share one throttled line: a peer that keeps connecting with
// the wrong executable, or another user, cannot fill the log.
TEST_F(ServerProcess, RefusalsOfBothRulesShareOneThrottledLine) {
  auto server = serve("_service");
  auto stranger = copy_peer(tmp.path() / "elsewhere" / "ipc_test_peer");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(request("_service", kAskSync, std::nullopt, stranger).status, 0);
  EXPECT_NE(request("_service", kAskSync, 65534).status, 0);
  // A refused peer's connection is closed before anything is read: admitted ones are
  // answered after it, so its line has been written by then.
  EXPECT_EQ(request("_service", kAskSync).status, 0);
  std::string log = server_log("_service");
  std::size_t lines = 0;
  const std::string refused = "Rejected unauthorized connection on protected service-scoped";
  for (auto at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1))
    ++lines;
  // The throttle writes one line per 5 s.
  if (std::chrono::steady_clock::now() - start < 4s) {
    EXPECT_EQ(lines, 1u) << log;
  }
  EXPECT_NE(log.find("due to executable mismatch: postfix=_service, peer_pid=Some("),
            std::string::npos)
      << log;
}

TEST_F(ServerProcess, APeerThatHasLeftIsRefusedByItsPidNotByAnother) {
  // The peer connects to a socket nobody accepts yet and is gone (reaped) before the
  // check: its pid names no process, or by now another one.
  stdfs::path path = tmp.path() / "s";
  asio::local::stream_protocol::acceptor acceptor(
      io, asio::local::stream_protocol::endpoint(path.string()));
  request("_service", "", std::nullopt, IPC_TEST_PEER, {"IPC_TEST_PATH=" + path.string()},
          "connect-exit");
  IpcConnection conn(acceptor.accept());
  PeerAuthOptions opts;
  opts.console_device = console;
  EXPECT_FALSE(authorize_ipc_peer(conn, "_service", opts));
  EXPECT_TRUE(logged("due to executable mismatch: postfix=_service, peer_pid=Some("));
  EXPECT_TRUE(logged("err=Failed to query peer process path from pid "));
}

TEST_F(ServerProcess, OtherChannelsRefuseOtherUsersEvenThroughALooseDirectory) {
  auto server = serve("_t");
  ASSERT_EQ(::chmod(user_dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket_path("_t").c_str(), 0666), 0);
  auto other = request("_t", R"({"t":"ClickTime","c":0})", 1234, IPC_TEST_PEER,
                       {"IPC_TEST_PATH=" + socket_path("_t").string()});
  EXPECT_NE(other.status, 0) << other.out;
  EXPECT_NE(server_log("_t").find("Rejected unauthorized connection on ipc channel: postfix=_t, "
                                  "peer_uid=Some(1234), server_uid=0"),
            std::string::npos)
      << server_log("_t");
  ASSERT_EQ(::chmod(user_dir().c_str(), 0700), 0);  // or this user's client refuses it too
  auto mine = request("_t", R"({"t":"ClickTime","c":0})");
  EXPECT_EQ(mine.out, "REPLY {\"t\":\"ClickTime\",\"c\":0}\n");
}

TEST_F(ServerProcess, CloseEndsTheHostAgentAfterReleasingKeysAndPrivacy) {
  auto agent = serve("", IPC_TEST_PEER, "--server");
  auto r = request("", R"({"t":"Close"})");
  EXPECT_NE(r.out.find("NOREPLY reset by the peer"), std::string::npos) << r.out;
  auto st = agent->wait(10s);
  ASSERT_TRUE(st);
  ASSERT_TRUE(WIFEXITED(*st));
  EXPECT_EQ(WEXITSTATUS(*st), 255);
  std::string out = server_out("");
  EXPECT_NE(out.find("release Return"), std::string::npos) << out;
  EXPECT_NE(out.find("privacy off"), std::string::npos) << out;
  std::string log = server_log("");
  EXPECT_NE(log.find("Receive close message"), std::string::npos);
  EXPECT_NE(log.find("fix_key_down_timeout_at_exit"), std::string::npos);
  // The main channel's socket stays: only the UI process removes it.
  EXPECT_TRUE(stdfs::exists(socket_path("")));
}

TEST_F(ServerProcess, AutomationRunsOnlyForTheSameNonRootUser) {
  // A host agent and its client both running as user 1234.
  stdfs::path dir = "/tmp/" + app + "-1234";
  struct Cleanup {
    stdfs::path d;
    ~Cleanup() {
      std::error_code ec;
      stdfs::remove_all(d, ec);
    }
  } cleanup{dir};
  auto agent = serve("", IPC_TEST_PEER, "serve", {"IPC_TEST_UID=1234", "IPC_TEST_AUTOMATION=echo"},
                     dir / "ipc.pid");
  auto r = request("", R"({"t":"AutomationControl","c":" {\"action\": \"state\"} "})", 1234);
  EXPECT_EQ(r.out, R"(REPLY {"t":"AutomationControl","c":"{\"echo\":{\"action\":\"state\"}}"})"
                   "\n");
  auto bad = request("", R"({"t":"AutomationControl","c":"{} x"})", 1234);
  EXPECT_NE(bad.out.find(R"(\"error\":\"[json.exception.parse_error.101])"), std::string::npos)
      << bad.out;
}

TEST_F(ServerProcess, AStaleSocketIsReplacedAndALiveOneIsNot) {
  {
    auto first = serve("_t");
    first->kill(SIGKILL);
    first->wait(5s);
  }
  ASSERT_TRUE(stdfs::exists(socket_path("_t")));  // left behind
  auto second = serve("_t");
  EXPECT_EQ(request("_t", R"({"t":"ClickTime","c":0})").status, 0);
  // A third server finds the second alive and fails to bind.
  quillon_testing::Child::Options o;
  o.env = env("_t");
  o.stdout_file = tmp.path() / "third.out";
  o.stderr_file = tmp.path() / "third.log";
  quillon_testing::Child third({IPC_TEST_PEER, "serve"}, o);
  auto st = third.wait(10s);
  ASSERT_TRUE(st && WIFEXITED(*st));
  EXPECT_EQ(WEXITSTATUS(*st), 3);
  EXPECT_NE(slurp(tmp.path() / "third.log").find("Failed to start ipc_t server at path"),
            std::string::npos);
  EXPECT_EQ(request("_t", R"({"t":"ClickTime","c":0})").status, 0);
}

TEST_F(ServerProcess, BadInputEndsOrSkipsOnlyItsOwnConnection) {
  auto server = serve("_t");
  auto connect = [&] {
    auto c = run(io, ipc_connect_user_server("_t", 2000));
    EXPECT_TRUE(c) << c.error().message;
    return std::move(*c);
  };
  auto raw = [](IpcConnection& c, std::string_view bytes) {
    ASSERT_EQ(::write(c.native_handle(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  };
  auto framed = [](std::string_view payload) {
    jvq_common::ByteBuf out;
    EXPECT_TRUE(jvq_common::frame_encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                      payload.size()),
        out));
    return out.to_string();
  };
  const Data click{data::ClickTime{0}};
  auto served = [&](IpcConnection& c) {
    if (!run(io, c.send(click))) return false;
    auto r = run(io, c.next_timeout(3000));
    return r && *r && std::holds_alternative<data::ClickTime>(**r);
  };

  // Garbage, an unknown variant and a known variant with the wrong content are
  // skipped; the same connection is then served.
  auto skipping = connect();
  raw(skipping, framed("not json") + framed(R"({"t":"NoSuchVariant","c":1})") +
                    framed(R"({"t":"ClickTime","c":"text"})") + framed("\xff\xfe"));
  EXPECT_TRUE(served(skipping));

  // The largest frame the server takes, never completed: while that connection
  // waits for the rest, the others are served. (A larger announcement is refused at
  // the header and the connection closed, so a write of this size could then break.)
  auto huge = connect();
  const std::uint32_t header = (static_cast<std::uint32_t>(kIpcMaxFrameLen) << 2) | 3u;
  raw(huge, std::string(reinterpret_cast<const char*>(&header), 4) + std::string(100000, 'x'));
  auto other = connect();
  EXPECT_TRUE(served(other));
  huge.close();
  // A peer closing in the middle of a frame ends only its own connection.
  auto partial = connect();
  raw(partial, framed(R"({"t":"ClickTime","c":0})").substr(0, 5));
  partial.close();
  EXPECT_TRUE(served(other));
  EXPECT_TRUE(served(skipping));
  auto fresh = connect();
  EXPECT_TRUE(served(fresh));
  EXPECT_TRUE(server->running());
}

TEST_F(ServerProcess, ALiveProtectedServerOfAnOrdinaryUserKeepsItsSocket) {
  // Not root: the shared directory belongs to this user, and the probe must find the
  // live server in it rather than take its socket.
  auto first = serve("_uinput_t", IPC_TEST_PEER, "serve", {"IPC_TEST_UID=1234"});
  quillon_testing::Child::Options o;
  o.env = env("_uinput_t", {"IPC_TEST_UID=1234"});
  o.stdout_file = tmp.path() / "second.out";
  o.stderr_file = tmp.path() / "second.log";
  quillon_testing::Child second({IPC_TEST_PEER, "serve"}, o);
  auto st = second.wait(10s);
  ASSERT_TRUE(st && WIFEXITED(*st)) << slurp(tmp.path() / "second.log");
  EXPECT_EQ(WEXITSTATUS(*st), 3);
  EXPECT_TRUE(first->running());
  EXPECT_EQ(slurp(socket_path("_uinput_t").string() + ".pid"), std::to_string(first->pid()));
}

}  // namespace
}  // namespace ipc::testing
