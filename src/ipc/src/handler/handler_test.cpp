// The connection handler arm by arm, over a connected socket pair: what each message
// answers (or that it answers nothing), and what it does to the process-wide state,
// the settings and the services around it.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "ipc/handler.hpp"
#include "ipc_test_support.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "jvq_common/transport/tls.hpp"

#include <nlohmann/json.hpp>
#include "testing/settings_reset.hpp"

namespace ipc::testing {
namespace {

namespace cfg = jvq_common::config;
using namespace std::chrono_literals;

struct FakeProcess : ProcessControl {
  std::optional<std::string> first;
  std::vector<std::string> spawned;
  bool terminated = false;
  std::optional<int> exit_code;
  std::optional<std::string> first_argument() override { return first; }
  bool spawn_detached(const std::string& program, const std::vector<std::string>& args) override {
    std::string line = program;
    for (const auto& a : args) line += " " + a;
    spawned.push_back(line);
    return true;
  }
  void terminate_app() override { terminated = true; }
  void exit_process(int code) override { exit_code = code; }
};

struct FakeRendezvous : RendezvousActions {
  int server_tests = 0;
  int nat_tests = 0;
  std::vector<std::string> grants;
  void spawn_rendezvous_server_test() override { ++server_tests; }
  void start_nat_test() override { ++nat_tests; }
  asio::awaitable<void> register_switch_grant(std::string uuid) override {
    grants.push_back(std::move(uuid));
    co_return;
  }
};

class Handler : public IpcTest {
 protected:
  HostState state;
  PrivacyModeCreators creators;
  PrivacyModeSlot privacy{creators};
  std::shared_ptr<RecordingSwitch> native = std::make_shared<RecordingSwitch>();
  std::shared_ptr<RecordingRelease> release = std::make_shared<RecordingRelease>();
  HeldKeys keys{release};
  FakeProcess process;
  FakeRendezvous rendezvous;
  HandlerContext ctx;
  std::pair<IpcConnection, IpcConnection> pair = connection_pair(io);
  IpcConnection& client = pair.first;
  IpcConnection& server = pair.second;

  void SetUp() override {
    IpcTest::SetUp();
    register_mac_privacy_mode(creators, native);
    ctx.state = &state;
    ctx.privacy = &privacy;
    ctx.keys = &keys;
    ctx.process = &process;
    ctx.rendezvous = &rendezvous;
  }

  // Runs the handler on `message`; the reply, or nullopt when it wrote none. A marker
  // sent after the handler tells "no reply" from a slow one without waiting.
  std::optional<Data> ask(Data message) {
    auto outcome = run(io, handle_ipc_connection(server, std::move(message), ctx));
    EXPECT_EQ(outcome, HandlerOutcome::Continue);
    const Data marker{data::Test{}};
    EXPECT_TRUE(run(io, server.send(marker)));
    auto first = run(io, client.next_timeout(5000));
    EXPECT_TRUE(first && *first) << (first ? "undecodable reply" : first.error().message);
    if (!first || !*first || **first == marker) return std::nullopt;
    auto after = run(io, client.next_timeout(5000));
    EXPECT_TRUE(after && *after && **after == marker) << "more than one reply";
    return **first;
  }
};

TEST_F(Handler, QueryArmsAnswerFromTheProcessState) {
  state.click_time = 42;
  state.mouse_move_time = -7;
  {
    std::lock_guard lk(state.lists_mu);
    state.video_conn_list = {{1, false}, {2, true}, {3, false}};
    // Bits 22 and 23: 1 denied, 2 allowed, 0 and 3 unset.
    state.control_permissions_list = {{1, 2u << 22}, {2, 1u << 22}, {3, 3u << 22}};
  }
  struct Case {
    const char* what;
    Data ask;
    std::optional<Data> reply;
  } cases[] = {
      {"click", data::ClickTime{0}, data::ClickTime{42}},
      {"move", data::MouseMoveTime{5}, data::MouseMoveTime{-7}},
      {"online, empty latency table", data::OnlineStatus{},
       data::OnlineStatus{std::tuple{0, false}}},
      {"nat", data::NatType{}, data::NatType{cfg::get_nat_type()}},
      {"unconfirmed key", data::ConfirmedKey{}, data::ConfirmedKey{}},
      {"key with content", data::ConfirmedKey{std::tuple{Bytes{1}, Bytes{2}}}, std::nullopt},
      {"open video connections", data::VideoConnCount{}, data::VideoConnCount{2}},
      {"video count with content", data::VideoConnCount{9}, std::nullopt},
      {"no connections", data::HasNoActiveConns{}, data::HasNoActiveConns{true}},
      {"conns with content", data::HasNoActiveConns{true}, std::nullopt},
      {"denial wins", data::ControlPermissionsRemoteModify{},
       data::ControlPermissionsRemoteModify{false}},
      {"socks and websocket", data::SocksWs{},
       data::SocksWs{std::tuple{std::nullopt, cfg::get_text(cfg::keys::kAllowWebsocket)}}},
      {"socksws with content", data::SocksWs{std::tuple{std::nullopt, "Y"}}, std::nullopt},
      {"token get", data::WaylandScreencastRestoreToken{std::tuple{"tok", "get"}},
       data::WaylandScreencastRestoreToken{std::tuple{"tok", ""}}},
      {"token Get", data::WaylandScreencastRestoreToken{std::tuple{"tok", "Get"}}, std::nullopt},
      {"unknown setting", data::Config{std::tuple{"foo", std::nullopt}},
       data::Config{std::tuple{"foo", std::nullopt}}},
      {"fingerprint unconfirmed", data::Config{std::tuple{"fingerprint", std::nullopt}},
       data::Config{std::tuple{"fingerprint", std::nullopt}}},
      {"wifi session off", data::Config{std::tuple{"vqk-wifi-session", std::nullopt}},
       data::Config{std::tuple{"vqk-wifi-session", "off"}}},
      {"install option", data::InstallOption{}, std::nullopt},
      {"armless variant", data::Theme{"dark"}, std::nullopt},
      {"armless unit", data::Empty{}, std::nullopt},
      {"answered switch-sides check",
       data::SwitchSidesUuid{std::tuple{"p", "x", SwitchSidesUuidAction::Check, true}},
       std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(ask(c.ask), c.reply) << c.what;

  // "rendezvous_server" answers the configured server first, then the list.
  ASSERT_TRUE(cfg::set_text(cfg::keys::kCustomRendezvousServer, "rs.example:21116"));
  auto rs = ask(data::Config{std::tuple{"rendezvous_server", std::nullopt}});
  ASSERT_TRUE(rs && std::holds_alternative<data::Config>(*rs));
  const auto& [name, value] = std::get<data::Config>(*rs).value;
  EXPECT_EQ(name, "rendezvous_server");
  ASSERT_TRUE(value);
  EXPECT_TRUE(value->starts_with("rs.example:21116,")) << *value;
}

// "hide_cm" is answered only by a custom client or under the override; the product's
// own names ("Quillon", "Corvella", exactly) answer nothing without the override.
struct HideCmCase {
  const char* app_name;  // nullptr: a private test name, which counts as custom
  bool custom;
  friend void PrintTo(const HideCmCase& c, std::ostream* os) {
    *os << '"' << (c.app_name ? c.app_name : "(private)") << '"';
  }
};

class HideCm : public Handler, public ::testing::WithParamInterface<HideCmCase> {
 protected:
  HideCm() {
    if (GetParam().app_name) run_as = GetParam().app_name;
  }
};

TEST_P(HideCm, AnsweredForACustomClientOrUnderTheOverride) {
  ASSERT_EQ(is_custom_client(), GetParam().custom) << cfg::app_name();
  for (bool override_on : {false, true}) {
    for (bool allowed : {false, true}) {
      SCOPED_TRACE(std::string("override ") + (override_on ? "on" : "off") + ", hiding " +
                   (allowed ? "allowed" : "not allowed"));
      {
        std::lock_guard lk(state.hide_cm_mu);
        state.hide_cm_override = override_on;
      }
      EXPECT_EQ(get_hide_cm_override(state), override_on);
      // Hiding is allowed only with the permanent password as the sole way in.
      ASSERT_TRUE(cfg::set_text(cfg::keys::kApproveMode, "password"));
      ASSERT_TRUE(cfg::set_text(cfg::keys::kVerificationMethod, "use-permanent-password"));
      ASSERT_TRUE(cfg::set_text(cfg::keys::kAllowHideCm, allowed ? "Y" : "N"));
      ASSERT_EQ(cfg::allow_hide_cm(), allowed);
      std::optional<std::string> want;
      if (override_on || GetParam().custom) want = allowed ? "true" : "false";
      EXPECT_EQ(ask(data::Config{std::tuple{"hide_cm", std::nullopt}}),
                (Data{data::Config{std::tuple{"hide_cm", want}}}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AppNames, HideCm,
                         ::testing::Values(HideCmCase{"Quillon", false},
                                           HideCmCase{"Corvella", false},
                                           HideCmCase{"quillon", true},
                                           HideCmCase{"Quillon ", true}, HideCmCase{nullptr, true}),
                         [](const ::testing::TestParamInfo<HideCmCase>& info) {
                           return std::to_string(info.index);
                         });

TEST_F(Handler, PermissionsWithoutAnyOpinionAnswerNoValue) {
  EXPECT_EQ(ask(data::ControlPermissionsRemoteModify{}),
            Data{data::ControlPermissionsRemoteModify{}});
  {
    std::lock_guard lk(state.lists_mu);
    state.control_permissions_list = {{3, 3u << 22}, {4, 0}};
  }
  EXPECT_EQ(ask(data::ControlPermissionsRemoteModify{}),
            Data{data::ControlPermissionsRemoteModify{}});
  {
    std::lock_guard lk(state.lists_mu);
    state.control_permissions_list.push_back({5, 2u << 22});
  }
  EXPECT_EQ(ask(data::ControlPermissionsRemoteModify{true}),
            Data{data::ControlPermissionsRemoteModify{true}});
}

TEST_F(Handler, SessionCountDrivesActiveConnectionsAndTheWifiSession) {
  ASSERT_TRUE(cfg::set_text(cfg::keys::kVqkWifiLowLatency, "y"));
  const Data wifi{data::Config{std::tuple{"vqk-wifi-session", std::nullopt}}};
  EXPECT_EQ(ask(wifi), (Data{data::Config{std::tuple{"vqk-wifi-session", "off"}}}));
  ASSERT_TRUE(cfg::set_text(cfg::keys::kVqkWifiLowLatency, "Y"));
  EXPECT_EQ(ask(wifi), (Data{data::Config{std::tuple{"vqk-wifi-session", "idle"}}}));

  EXPECT_EQ(ask(data::ControllingSessionCount{2}), std::nullopt);
  EXPECT_EQ(ask(data::HasNoActiveConns{}), Data{data::HasNoActiveConns{false}});
  EXPECT_EQ(ask(wifi), (Data{data::Config{std::tuple{"vqk-wifi-session", "active"}}}));
  EXPECT_EQ(ask(data::ControllingSessionCount{0}), std::nullopt);
  EXPECT_EQ(ask(data::HasNoActiveConns{}), Data{data::HasNoActiveConns{true}});
  {
    std::lock_guard lk(state.lists_mu);
    state.authorized_conn_ids = {7};
  }
  EXPECT_EQ(ask(data::HasNoActiveConns{}), Data{data::HasNoActiveConns{false}});
}

TEST_F(Handler, SystemInfoNamesLogDirConfigFileAndUser) {
  auto reply = ask(data::SystemInfo{});
  std::string want = "log_path: " + cfg::log_dir() +
                     ", config: " + cfg::config_file_path("").string() +
                     ", username: " + current_username();
  EXPECT_EQ(reply, Data{data::SystemInfo{want}});
}

TEST_F(Handler, NotificationsReachTheirServicesWithoutAReply) {
  state.rendezvous_not_deployed = true;
  EXPECT_EQ(ask(data::Deployed{}), std::nullopt);
  EXPECT_FALSE(state.rendezvous_not_deployed);
  EXPECT_TRUE(state.rendezvous_restart_pending);
  EXPECT_TRUE(state.rendezvous_restart_requested);
  EXPECT_EQ(count_logged("server restart"), 1u);

  EXPECT_EQ(ask(data::TestRendezvousServer{}), std::nullopt);
  EXPECT_EQ(rendezvous.server_tests, 1);

  ASSERT_TRUE(cfg::store_trusted_devices({cfg::TrustedDevice{{1, 2}, 4102444800000, "d1", "n", "p"},
                                          cfg::TrustedDevice{{3}, 4102444800000, "d2", "n", "p"}}));
  EXPECT_EQ(ask(data::RemoveTrustedDevices{{Bytes{1, 2}}}), std::nullopt);
  ASSERT_EQ(cfg::load_trusted_devices().size(), 1u);
  EXPECT_EQ(cfg::load_trusted_devices()[0].id, "d2");
  EXPECT_EQ(ask(data::ClearTrustedDevices{}), std::nullopt);
  EXPECT_TRUE(cfg::load_trusted_devices().empty());

  ASSERT_TRUE(cfg::set_local_option("tok", "value-1"));
  EXPECT_EQ(ask(data::WaylandScreencastRestoreToken{std::tuple{"tok", "get"}}),
            (Data{data::WaylandScreencastRestoreToken{std::tuple{"tok", "value-1"}}}));
  EXPECT_EQ(ask(data::WaylandScreencastRestoreToken{std::tuple{"tok", "clear"}}),
            (Data{data::WaylandScreencastRestoreToken{std::tuple{"tok", ""}}}));
  EXPECT_EQ(cfg::get_local_option("tok"), "");
}

TEST_F(Handler, AutomationIsRefusedToRootAndToOtherUsers) {
  // Both ends of the pair belong to this process's user; as root the host refuses.
  auto reply = ask(data::AutomationControl{R"({"action":"state"})"});
  if (::geteuid() == 0)
    EXPECT_EQ(reply, Data{data::AutomationControl{
                         R"({"error":"automation settings require the same logged-in user"})"}});
  else
    EXPECT_EQ(reply,
              Data{data::AutomationControl{R"({"error":"local automation is not available"})"}});
}

// A host that is not root refuses a peer that runs as another user who is not root
// either, before the request reaches automation.
TEST_F(Handler, AutomationIsRefusedToAnotherNonRootUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking two other user ids needs root";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fds[2];
    // A socket pair carries the credentials of its creator: the peer runs as 4343.
    if (::seteuid(4343) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0 ||
        ::seteuid(0) != 0 || ::setresgid(4242, 4242, 4242) != 0 ||
        ::setresuid(4242, 4242, 4242) != 0)
      ::_exit(2);
    asio::io_context child_io;
    IpcConnection peer(UnixSocket(child_io, asio::local::stream_protocol(), fds[0]));
    IpcConnection host(UnixSocket(child_io, asio::local::stream_protocol(), fds[1]));
    run(child_io,
        handle_ipc_connection(host, data::AutomationControl{R"({"action":"state"})"}, ctx));
    auto reply = run(child_io, peer.next_timeout(5000));
    const Data refused{data::AutomationControl{
        R"({"error":"automation settings require the same logged-in user"})"}};
    ::_exit(reply && *reply && **reply == refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the user ids could not be taken; 1: not refused";
}

TEST_F(Handler, AutomationAnswersAreCompactJsonOrAnError) {
  struct Host : LocalAutomation {
    std::vector<std::string> seen;
    jvq_common::Result<std::string> dispatch_local_automation(const std::string& request) override {
      seen.push_back(request);
      if (request.find("fail") != std::string::npos)
        return jvq_common::fail("automation is disabled");
      return std::string(R"({ "ok" : true,  "n": [1, 2] })");
    }
  } host;
  EXPECT_EQ(local_automation_answer(&host, R"(  {"action": "state"}  )"),
            R"({"n":[1,2],"ok":true})");
  EXPECT_EQ(host.seen.at(0), R"({"action":"state"})");
  EXPECT_EQ(local_automation_answer(&host, R"({"action":"fail"})"),
            R"({"error":"automation is disabled"})");
  auto trailing = nlohmann::json::parse(local_automation_answer(&host, R"({"action":"state"}x)"));
  ASSERT_TRUE(trailing.contains("error"));
  EXPECT_EQ(host.seen.size(), 2u) << "a request that is not JSON never reaches the host";
  EXPECT_EQ(local_automation_answer(nullptr, "{}"),
            R"({"error":"local automation is not available"})");
}

TEST_F(Handler, ARawPartMustHaveItsAnnouncedLengthAndTheAnswerCountsItsOwn) {
  struct Host : LocalAutomation {
    std::vector<std::size_t> seen;
    jvq_common::Result<std::string> dispatch_local_automation(const std::string&) override {
      return std::string(R"({"ok":true})");
    }
    jvq_common::Result<std::string> dispatch_with_raw(const std::string& request,
                                                      std::span<const std::uint8_t> raw,
                                                      std::vector<std::uint8_t>& raw_out) override {
      seen.push_back(raw.size());
      raw_out.assign(raw.rbegin(), raw.rend());
      if (request.find("list") != std::string::npos) return std::string("[1]");
      return std::string(R"({"ok":true})");
    }
  } host;
  const std::vector<std::uint8_t> three{1, 2, 3};
  struct Case {
    std::string request;
    std::size_t raw;
    std::string answer;
    std::size_t raw_out;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"raw_length":3})", 3, R"({"ok":true,"raw_length":3})", 3},
           {R"({"raw_length":0})", 0, R"({"ok":true,"raw_length":0})", 0},
           {R"({"raw_length":2})", 3,
            R"({"error":"the raw part does not have its announced length"})", 0},
           {R"({"raw_length":3,"list":1})", 3,
            R"({"error":"invalid automation answer: not an object"})", 0},
       }) {
    std::vector<std::uint8_t> out{9};
    EXPECT_EQ(local_automation_answer(&host, c.request,
                                      std::span<const std::uint8_t>(three.data(), c.raw), out),
              c.answer)
        << c.request;
    EXPECT_EQ(out.size(), c.raw_out) << c.request;
  }
  EXPECT_EQ(host.seen, (std::vector<std::size_t>{3, 0, 3})) << "a mismatch never reaches the host";
  EXPECT_EQ(announced_raw_length(R"({"raw_length":-1})"), std::nullopt);
  EXPECT_EQ(announced_raw_length(R"({"action":"state"})"), std::nullopt);
}

// A request with a raw part reaches a host that takes values as the handler parsed it,
// never as text to read again, and the host's answer value is written out once, with
// "raw_length" added.
TEST_F(Handler, ARequestWithARawPartReachesTheHostAsTheValueParsedOnce) {
  struct Host : LocalAutomation {
    std::vector<nlohmann::json> seen;
    int texts = 0;
    jvq_common::Result<std::string> dispatch_local_automation(const std::string&) override {
      ++texts;
      return jvq_common::fail("read as text");
    }
    jvq_common::Result<std::string> dispatch_with_raw(const std::string&,
                                                      std::span<const std::uint8_t>,
                                                      std::vector<std::uint8_t>&) override {
      ++texts;
      return jvq_common::fail("read as text");
    }
    jvq_common::Result<nlohmann::json> dispatch_value(const nlohmann::json& request,
                                                      std::span<const std::uint8_t> raw,
                                                      std::vector<std::uint8_t>& raw_out) override {
      seen.push_back(request);
      raw_out.assign(raw.begin(), raw.end());
      if (request.contains("list")) return nlohmann::json::array({1});
      return nlohmann::json{{"method", request["method"]}, {"z", 1}};
    }
  } host;
  const std::vector<std::uint8_t> two{7, 8};
  std::vector<std::uint8_t> out;
  EXPECT_EQ(local_automation_answer(&host, R"( {"method":"m","raw_length":2} )", two, out),
            R"({"method":"m","raw_length":2,"z":1})");
  EXPECT_EQ(out, two);
  EXPECT_EQ(local_automation_answer(&host, R"({"list":1,"raw_length":2})", two, out),
            R"({"error":"invalid automation answer: not an object"})");
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(host.texts, 0);
  ASSERT_EQ(host.seen.size(), 2u);
  EXPECT_EQ(host.seen[0], (nlohmann::json{{"method", "m"}, {"raw_length", 2}}));
}

// Runs `body` in a child process as a user who is not root, whom automation serves, with
// a connected socket pair; the child's exit status is what `body` returns, 2 when the
// user ID or the sockets could not be had. Taking another user ID needs root.
int exit_status_as_user(const std::function<int(int, int)>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int fds[2];
    if (::setresgid(4242, 4242, 4242) != 0 || ::setresuid(4242, 4242, 4242) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      ::_exit(2);
    ::_exit(body(fds[0], fds[1]));
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A request the host names is answered on the connection's own thread, while every
// thread of the blocking pool is held (the way a finish holds one through its sync);
// the others still go to the pool.
TEST_F(Handler, RequestsTheHostNamesAreAnsweredWithoutThePool) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user id needs root";
  const int status = exit_status_as_user([&](int peer_fd, int conn_fd) {
    struct Host : LocalAutomation {
      std::mutex mu;
      std::vector<std::thread::id> ran;  // where each request was answered
      jvq_common::Result<std::string> dispatch_local_automation(const std::string&) override {
        std::lock_guard lock(mu);
        ran.push_back(std::this_thread::get_id());
        return std::string(R"({"ok":true})");
      }
      jvq_common::Result<std::string> dispatch_with_raw(const std::string& request,
                                                        std::span<const std::uint8_t>,
                                                        std::vector<std::uint8_t>&) override {
        return dispatch_local_automation(request);
      }
      bool answers_on_connection(std::string_view action, std::string_view method) const override {
        return action == "automation_method" && method == "files.upload.chunk";
      }
    } host;
    asio::thread_pool pool(1);
    std::promise<void> release;
    asio::post(pool, [held = release.get_future()] { held.wait_for(10s); });
    ctx.automation = &host;
    ctx.blocking_pool = &pool;
    asio::io_context child_io;
    IpcConnection peer(UnixSocket(child_io, asio::local::stream_protocol(), peer_fd));
    IpcConnection conn(UnixSocket(child_io, asio::local::stream_protocol(), conn_fd));
    auto answer = [&](const std::string& request) {
      run(child_io, handle_ipc_connection(conn, data::AutomationControl{request}, ctx));
      auto reply = run(child_io, peer.next_timeout(15000));
      return reply && *reply &&
             **reply == Data{data::AutomationControl{R"({"ok":true,"raw_length":0})"}};
    };
    const auto start = std::chrono::steady_clock::now();
    if (!answer(R"({"action":"automation_method","method":"files.upload.chunk","raw_length":0})"))
      ::_exit(3);
    const bool at_once = std::chrono::steady_clock::now() - start < 5s;
    release.set_value();
    if (!answer(R"({"action":"automation_method","method":"files.upload.finish","raw_length":0})"))
      ::_exit(3);
    pool.join();
    const bool where = host.ran.size() == 2 && host.ran[0] == std::this_thread::get_id() &&
                       host.ran[1] != std::this_thread::get_id();
    return !at_once ? 4 : !where ? 5 : 0;
  });
  EXPECT_EQ(status, 0)
      << "2: the user id could not be taken; 3: no answer; 4: the chunk waited for the pool; "
         "5: not answered where expected";
}

// The raw parts of a connection's requests and answers live in storage the connection
// keeps from one request to the next: a transfer's chunks take no new buffer each. Each
// answer still carries its own request's bytes.
TEST_F(Handler, AConnectionsRawPartsKeepTheirStorage) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user id needs root";
  constexpr std::size_t kChunk = 65536;
  const int status = exit_status_as_user([&](int peer_fd, int conn_fd) {
    struct Host : LocalAutomation {
      std::vector<std::size_t> room;  // the answer storage's capacity as each request came
      jvq_common::Result<std::string> dispatch_local_automation(const std::string&) override {
        return std::string(R"({"ok":true})");
      }
      jvq_common::Result<std::string> dispatch_with_raw(const std::string&,
                                                        std::span<const std::uint8_t> raw,
                                                        std::vector<std::uint8_t>& raw_out) override {
        room.push_back(raw_out.capacity());
        raw_out.assign(raw.begin(), raw.end());
        return std::string(R"({"ok":true})");
      }
    } host;
    ctx.automation = &host;
    asio::io_context child_io;
    IpcConnection peer(UnixSocket(child_io, asio::local::stream_protocol(), peer_fd));
    IpcConnection conn(UnixSocket(child_io, asio::local::stream_protocol(), conn_fd));
    const std::string request = R"({"raw_length":)" + std::to_string(kChunk) + "}";
    const std::string expected = R"({"ok":true,"raw_length":)" + std::to_string(kChunk) + "}";
    for (int i = 0; i < 3; ++i) {
      const std::vector<std::uint8_t> chunk(kChunk, static_cast<std::uint8_t>('a' + i));
      if (!run(child_io, peer.send_frame(chunk))) return 3;
      run(child_io, handle_ipc_connection(conn, data::AutomationControl{request}, ctx));
      auto reply = run(child_io, peer.next_timeout(15000));
      if (!reply || !*reply || **reply != Data{data::AutomationControl{expected}}) return 3;
      std::vector<std::uint8_t> back;
      if (!run(child_io, peer.next_raw(back)) || back != chunk) return 4;
    }
    return host.room.size() == 3 && host.room[1] >= kChunk && host.room[2] >= kChunk ? 0 : 5;
  });
  EXPECT_EQ(status, 0) << "2: the user id could not be taken; 3: no answer; 4: another raw "
                          "part came back; 5: the answer's storage was new";
}

TEST_F(Handler, DeeplyNestedAutomationRequestsAreAnsweredWithAnError) {
  struct Host : LocalAutomation {
    int calls = 0;
    jvq_common::Result<std::string> dispatch_local_automation(const std::string&) override {
      ++calls;
      return std::string(R"({"ok":true})");
    }
  } host;
  auto nested = [](std::size_t levels, bool closed) {
    return std::string(levels, '[') + (closed ? std::string(levels, ']') : "");
  };
  const std::string too_deep = R"({"error":"recursion limit exceeded"})";
  for (std::string request : {nested(200'000, false), nested(200'000, true), nested(128, true),
                              R"({"action":"state","x":)" + nested(127, true) + "}"}) {
    EXPECT_EQ(local_automation_answer(&host, request), too_deep) << request.size();
  }
  EXPECT_EQ(host.calls, 0);
  EXPECT_EQ(local_automation_answer(&host, nested(127, true)), R"({"ok":true})");
  EXPECT_EQ(local_automation_answer(&host, R"({"action":"state","x":)" + nested(126, true) + "}"),
            R"({"ok":true})");
  EXPECT_EQ(host.calls, 2);
}

TEST_F(Handler, SwitchSidesTokensCheckConsumeAndExpire) {
  auto reply = ask(data::SwitchSidesRequest{"peer-1"});
  ASSERT_TRUE(reply);
  auto& text = std::get<data::SwitchSidesRequest>(*reply).value;
  auto uuid = Uuid::parse(text);
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuid->to_string(), text);
  EXPECT_EQ(uuid->bytes[6] >> 4, 4) << "version 4";
  EXPECT_EQ(uuid->bytes[8] >> 6, 2) << "standard variant";
  run(io, [](FakeRendezvous& r) -> asio::awaitable<bool> {
    // Let the detached registration task run.
    for (int i = 0; i < 100 && r.grants.empty(); ++i) co_await jvq_common::poll_ipc_sleep(0.001f);
    co_return true;
  }(rendezvous));
  EXPECT_EQ(rendezvous.grants, std::vector<std::string>{text});
  {
    std::lock_guard lk(state.switch_sides_mu);
    EXPECT_EQ(state.switch_sides_requests.at("peer-1").uuid, *uuid);
    auto now = std::chrono::steady_clock::now();
    state.switch_sides_tokens["peer-1"] = SwitchSidesToken{now, *uuid, false};
    state.switch_sides_tokens["old"] = SwitchSidesToken{now - 10s, *uuid, false};
    state.switch_sides_tokens["future"] = SwitchSidesToken{now + 60s, *uuid, false};
  }
  auto uuid_ask = [&](std::string peer, std::string id, SwitchSidesUuidAction a) {
    auto r = ask(data::SwitchSidesUuid{std::tuple{id, peer, a, std::nullopt}});
    EXPECT_TRUE(r);
    auto& [u, p, act, result] = std::get<data::SwitchSidesUuid>(*r).value;
    EXPECT_EQ(p, peer);
    EXPECT_EQ(u, id);
    EXPECT_EQ(act, a);
    EXPECT_TRUE(result);
    return result.value_or(false);
  };
  using A = SwitchSidesUuidAction;
  EXPECT_TRUE(uuid_ask("peer-1", text, A::Check));
  EXPECT_TRUE(uuid_ask("peer-1", text, A::Check));
  std::string upper = text;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(uuid_ask("peer-1", upper, A::Consume)) << "any standard text form";
  EXPECT_FALSE(uuid_ask("peer-1", text, A::Consume));
  EXPECT_FALSE(uuid_ask("peer-1", text, A::Check));
  EXPECT_FALSE(uuid_ask("peer-2", text, A::Check));
  EXPECT_FALSE(uuid_ask("old", text, A::Check));
  EXPECT_FALSE(uuid_ask("future", "not-a-uuid", A::Check));
  EXPECT_TRUE(uuid_ask("future", text, A::Check));
  std::lock_guard lk(state.switch_sides_mu);
  EXPECT_FALSE(state.switch_sides_tokens.contains("old")) << "ten seconds old is gone";
  EXPECT_TRUE(state.switch_sides_tokens.contains("future"));
}

TEST_F(Handler, ConfigWritesActRefuseOrIgnore) {
  ASSERT_TRUE(cfg::set_id("123456789"));
  EXPECT_EQ(ask(data::Config{std::tuple{"id", ""}}), std::nullopt);
  EXPECT_EQ(cfg::get_id(), "123456789");
  EXPECT_TRUE(logged("Ignoring empty id write over IPC"));
  EXPECT_FALSE(logged("id updated"));

  ASSERT_TRUE(cfg::set_key_confirmed(true));
  EXPECT_EQ(ask(data::Config{std::tuple{"id", "987654321"}}), std::nullopt);
  EXPECT_EQ(cfg::get_id(), "987654321");
  EXPECT_FALSE(cfg::get_key_confirmed());
  EXPECT_TRUE(logged("id updated"));

  EXPECT_EQ(ask(data::Config{std::tuple{"unlock-pin", "4321"}}), std::nullopt);
  EXPECT_EQ(ask(data::Config{std::tuple{"unlock-pin", std::nullopt}}),
            (Data{data::Config{std::tuple{"unlock-pin", "4321"}}}));

  std::string before = cfg::get_temporary_password();
  EXPECT_EQ(ask(data::Config{std::tuple{"temporary-password", before}}), std::nullopt);
  EXPECT_NE(cfg::get_temporary_password(), before);
  EXPECT_TRUE(logged("temporary-password updated"));

  EXPECT_EQ(ask(data::Config{std::tuple{"voice-call-input", "Mic 2"}}), std::nullopt);
  EXPECT_EQ(ask(data::Config{std::tuple{"voice-call-input", std::nullopt}}),
            (Data{data::Config{std::tuple{"voice-call-input", "Mic 2"}}}));
  EXPECT_TRUE(state.audio_restart_requested);

  EXPECT_EQ(ask(data::Config{std::tuple{"permanent-password", "Secret-Pass-1"}}),
            (Data{data::Config{std::tuple{"permanent-password", "Y"}}}));
  EXPECT_EQ(ask(data::Config{std::tuple{"permanent-password-set", std::nullopt}}),
            (Data{data::Config{std::tuple{"permanent-password-set", "Y"}}}));
  EXPECT_TRUE(logged("permanent-password updated"));

  logs->clear();
  EXPECT_EQ(ask(data::Config{std::tuple{"no-such-setting", "x"}}), std::nullopt);
  EXPECT_TRUE(logs->entries().empty());
}

TEST_F(Handler, PermanentPasswordChangeCanBeDisabled) {
  cfg::apply_custom_client_settings(nlohmann::json{{"disable-change-permanent-password", "Y"}},
                                    false);
  auto before = cfg::get_permanent_password_storage();
  EXPECT_EQ(ask(data::Config{std::tuple{"permanent-password", "Secret-Pass-1"}}),
            (Data{data::Config{std::tuple{"permanent-password", "N"}}}));
  EXPECT_TRUE(logged("Changing permanent password is disabled"));
  EXPECT_FALSE(logged("permanent-password updated"));
  EXPECT_EQ(cfg::get_permanent_password_storage(), before);
}

TEST_F(Handler, FingerprintOfTheConfirmedKeyInGroupsOfFour) {
  EXPECT_EQ(key_fingerprint(std::vector<std::uint8_t>{0x01, 0xab, 0xcd, 0xef, 0x10}),
            "01ab cdef 10");
  EXPECT_EQ(key_fingerprint(std::vector<std::uint8_t>{0, 1, 2, 3}), "0001 0203");
  EXPECT_EQ(key_fingerprint({}), "");

  ASSERT_TRUE(cfg::set_key_confirmed(true));
  auto pair = cfg::get_key_pair();
  ASSERT_EQ(pair.public_key.size(), 32u);
  auto reply = ask(data::Config{std::tuple{"fingerprint", std::nullopt}});
  ASSERT_TRUE(reply);
  auto value = std::get<1>(std::get<data::Config>(*reply).value);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, key_fingerprint(pair.public_key));
  EXPECT_EQ(value->size(), 64u + 15u);

  auto key = ask(data::ConfirmedKey{});
  ASSERT_TRUE(key);
  auto& held = std::get<data::ConfirmedKey>(*key).value;
  ASSERT_TRUE(held);
  EXPECT_EQ(std::get<1>(*held), pair.public_key);
}

TEST_F(Handler, OptionsWriteSwitchesPrivacyStoresRestartsAndTestsNat) {
  ASSERT_TRUE(cfg::set_text(cfg::keys::kAllowWebsocket, "N"));
  state.rendezvous_restart_requested = false;
  auto all = cfg::get_options();
  StringMap map(all.begin(), all.end());
  map["allow-websocket"] = "Y";
  map["privacy-mode-impl-key"] = "no-such-impl";
  EXPECT_EQ(ask(data::Options{map}), Data{data::Options{}});
  EXPECT_EQ(cfg::get_text(cfg::keys::kAllowWebsocket), "Y");
  EXPECT_TRUE(state.rendezvous_restart_requested);
  EXPECT_EQ(rendezvous.nat_tests, 1) << "the direct state changed";
  EXPECT_EQ(count_logged("server restart"), 1u);

  // Reading back returns the merged map; writing the same again changes nothing.
  auto read = ask(data::Options{});
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<data::Options>(*read).value->at("allow-websocket"), "Y");
  EXPECT_EQ(ask(data::Options{map}), Data{data::Options{}});
  EXPECT_EQ(rendezvous.nat_tests, 1);
  EXPECT_EQ(count_logged("server restart"), 1u);

  // A known implementation key switches the implementation.
  creators.add("other", [this](const std::string& key) {
    return std::make_unique<MacPrivacyMode>(key, native);
  });
  map["privacy-mode-impl-key"] = "other";
  EXPECT_EQ(ask(data::Options{map}), Data{data::Options{}});
  privacy.with_current([](PrivacyMode* p) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get_impl_key(), "other");
  });
}

TEST_F(Handler, SocksWriteRemovesOrStoresTheProxyAndRestarts) {
  Socks5Server proxy{"127.0.0.1:1080", "u", "p"};
  EXPECT_EQ(ask(data::Socks{proxy}), std::nullopt);
  EXPECT_EQ(ask(data::Socks{}), Data{data::Socks{proxy}});
  EXPECT_EQ(rendezvous.nat_tests, 1) << "a proxy ends direct networking";
  logs->clear();
  EXPECT_EQ(ask(data::Socks{Socks5Server{"", "u", "p"}}), std::nullopt);
  EXPECT_EQ(cfg::get_socks(), std::nullopt);
  auto entries = logs->entries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2].message, "server restart");
  EXPECT_EQ(entries.back().message, "socks updated");
  EXPECT_EQ(rendezvous.nat_tests, 2);
}

TEST_F(Handler, SyncConfigAnswersThePairAndNeverWipesTheIdentity) {
  ASSERT_TRUE(cfg::set_id("123456789"));
  ASSERT_FALSE(cfg::get_key_pair().public_key.empty());
  quillon_testing::wait_for_background_stores();  // a new key pair is stored in the background
  auto stored = cfg::get_config();
  ASSERT_FALSE(stored.key_pair.public_key.empty());
  EXPECT_EQ(ask(data::SyncConfig{}),
            (Data{data::SyncConfig{std::tuple{stored, cfg::get_config2()}}}));

  // A process that has not loaded its identity yet sends empty values.
  Config blank = stored;
  blank.id.clear();
  blank.enc_id.clear();
  blank.key_pair = {};
  blank.salt = "new-salt";
  Config2 c2 = cfg::get_config2();
  c2.unlock_pin = "2468";
  EXPECT_EQ(ask(data::SyncConfig{std::tuple{blank, c2}}), Data{data::SyncConfig{}});
  EXPECT_EQ(cfg::get_id(), "123456789");
  EXPECT_EQ(cfg::get_key_pair(), stored.key_pair);
  EXPECT_EQ(cfg::get_salt(), "new-salt");
  EXPECT_EQ(cfg::get_unlock_pin(), "2468");
  EXPECT_FALSE(logged("server restart"));

  // Non-empty values do replace.
  Config other = cfg::get_config();
  other.id = "555555555";
  EXPECT_EQ(ask(data::SyncConfig{std::tuple{other, c2}}), Data{data::SyncConfig{}});
  EXPECT_EQ(cfg::get_id(), "555555555");
}

TEST_F(Handler, ChangedWatchedOptionsRequestEachReactionOnce) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> set;
    bool tls_reset;
    bool restart;
    bool audio;
  } cases[] = {
      {"nothing", {}, false, false, false},
      {"tls fallback", {{"allow-insecure-tls-fallback", "Y"}}, true, true, false},
      {"server order", {{"rendezvous-servers", "b.example,a.example"}}, false, true, false},
      {"api and udp",
       {{"api-server", "https://api.example"}, {"disable-udp", "Y"}},
       false,
       true,
       false},
      {"audio", {{"audio-input", "Mic"}}, false, false, true},
  };
  for (const auto& c : cases) {
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(cfg::set_serial(4));  // a stored server list counts from serial 4 on
    ASSERT_TRUE(cfg::set_text(cfg::keys::kRendezvousServers, "a.example,b.example"));
    HostState st;
    jvq_common::upsert_tls_cache("https://x.example", jvq_common::TlsType::PortableTls, true);
    logs->clear();
    auto snap = snapshot_watched_options();
    for (auto [k, v] : c.set) ASSERT_TRUE(cfg::set_option(k, v));
    apply_synced_options(snap, st);
    EXPECT_EQ(!jvq_common::cached_tls_type("https://x.example").has_value(), c.tls_reset) << c.what;
    EXPECT_EQ(st.rendezvous_restart_requested.load(), c.restart) << c.what;
    EXPECT_EQ(st.rendezvous_restart_pending.load(), c.restart) << c.what;
    EXPECT_EQ(count_logged("server restart"), c.restart ? 1u : 0u) << c.what;
    EXPECT_EQ(st.audio_restart_requested.load(), c.audio) << c.what;
    EXPECT_EQ(count_logged("restart the audio service"), c.audio ? 1u : 0u) << c.what;
  }
}

TEST_F(Handler, VoiceCallDeviceChangesOnlyWhenItDiffers) {
  set_voice_call_input_device(state, "Mic", false);
  EXPECT_EQ(get_voice_call_input_device(state), "Mic");
  set_voice_call_input_device(state, "Other", false);  // no replace: kept
  EXPECT_EQ(get_voice_call_input_device(state), "Mic");
  logs->clear();
  set_voice_call_input_device(state, "Mic", true);
  EXPECT_FALSE(logged("restart the audio service")) << "same device";
  auto snap = snapshot_watched_options();
  ASSERT_TRUE(cfg::set_text(cfg::keys::kVoiceCallInput, "Mic"));
  apply_synced_options(snap, state);
  EXPECT_FALSE(logged("restart the audio service")) << "the option names the stored device";
  set_voice_call_input_device(state, std::nullopt, true);
  EXPECT_EQ(get_voice_call_input_device(state), std::nullopt);
  EXPECT_TRUE(logged("restart the audio service"));
}

TEST_F(Handler, AFailedReplyIsLoggedAndTheArmStillFinishes) {
  client.close();
  Config c = cfg::get_config();
  c.salt = "salt-after-close";
  auto outcome =
      run(io, handle_ipc_connection(
                  server, Data{data::SyncConfig{std::tuple{c, cfg::get_config2()}}}, ctx));
  EXPECT_EQ(outcome, HandlerOutcome::Continue);
  EXPECT_EQ(cfg::get_salt(), "salt-after-close");
  EXPECT_TRUE(logged("libcorvella::ipc src/ipc:"));
}

TEST_F(Handler, CloseInTheHostAgentReleasesKeysTurnsPrivacyOffAndExits) {
  process.first = "--server";
  keys.record_key_down(HeldKey::of_value(27), true);
  privacy.with_current([](PrivacyMode* p) { ASSERT_TRUE(p && p->turn_on_privacy(5)); });
  auto outcome = run(io, handle_ipc_connection(server, Data{data::Close{}}, ctx));
  EXPECT_EQ(outcome, HandlerOutcome::Finish);
  EXPECT_EQ(release->released, std::vector<std::string>{"Return"});
  EXPECT_EQ(native->calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(process.exit_code, -1);
  EXPECT_TRUE(process.spawned.empty());
  EXPECT_TRUE(logged("Receive close message"));
}

TEST_F(Handler, CloseInAnotherHelperExitsAtOnce) {
  process.first = "--cm";
  run(io, handle_ipc_connection(server, Data{data::Close{}}, ctx));
  EXPECT_TRUE(native->calls.empty());
  EXPECT_TRUE(process.spawned.empty());
  EXPECT_FALSE(process.terminated);
  EXPECT_EQ(process.exit_code, -1);
}

TEST_F(Handler, CloseInTheMainProcessRelaunchesTheApp) {
  std::filesystem::create_directories(user_dir());
  std::ofstream(cfg::ipc_path("")) << "";
  auto start = std::chrono::steady_clock::now();
  run(io, handle_ipc_connection(server, Data{data::Close{}}, ctx));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1800ms);
  EXPECT_FALSE(std::filesystem::exists(cfg::ipc_path("")));
  EXPECT_EQ(process.spawned, std::vector<std::string>{"open -n /Applications/" + app + ".app"});
  EXPECT_TRUE(process.terminated);
  EXPECT_EQ(process.exit_code, -1);
  EXPECT_TRUE(native->calls.empty()) << "only the host agent turns privacy off";
}

TEST(ProcessKind, ServerAndMainProcessFromTheFirstArgument) {
  struct Case {
    std::optional<std::string> first;
    bool server, main;
  } cases[] = {{std::nullopt, false, true},
               {"--server", true, false},
               {"--service", false, false},
               {"file.txt", false, true},
               {"--server ", false, false}};
  for (const auto& c : cases) {
    FakeProcess p;
    p.first = c.first;
    EXPECT_EQ(is_server_process(p), c.server) << c.first.value_or("(none)");
    EXPECT_EQ(is_main_process(p), c.main) << c.first.value_or("(none)");
  }
}

}  // namespace
}  // namespace ipc::testing
