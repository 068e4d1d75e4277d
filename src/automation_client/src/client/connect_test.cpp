#include "automation_client/connect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fstream>

#include "account_server/account_server.hpp"
#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "client/checks.hpp"
#include "client/peer_key_exchange.hpp"
#include "device_double/automation_agent.hpp"
#include "device_double/device_double.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/websocket.hpp"
#include "rendezvous_api/api.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/certs.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "testing/websocket_front.hpp"

namespace automation_client {
namespace {

using nlohmann::json;
using quillon_testing::AutomationAgentOptions;
namespace cfg = jvq_common::config;
namespace stdfs = std::filesystem;

constexpr const char* kConnectController = "111222333";

AutomationAgentOptions with_login(AutomationAgentOptions::Login login) {
  AutomationAgentOptions o;
  o.login = login;
  return o;
}
AutomationAgentOptions with_nonce(AutomationAgentOptions::Nonce nonce) {
  AutomationAgentOptions o;
  o.nonce = nonce;
  return o;
}

// A WebRTC carrier over a framed TCP connection to the device: a stream that reports
// "secured" only when a key exchange marked it so.
class WebRtcOverTcp : public jvq_common::WebRtcStream {
 public:
  explicit WebRtcOverTcp(jvq_common::ConnStream inner) : inner_(std::move(inner)) {}
  boost::asio::awaitable<Result<jvq_common::Frame>> recv_reassemble() override {
    co_return co_await jvq_common::stream_poll_next(inner_);
  }
  boost::asio::awaitable<Result<void>> send_gated(jvq_common::ByteBuf payload) override {
    co_return co_await jvq_common::stream_send_bytes(
        inner_, std::span<const std::uint8_t>(payload.data(), payload.size()));
  }
  void mark_secured() override { secured_ = true; }
  bool secured() const override { return secured_; }
  void close_async() noexcept override { quillon_testing::close_if_tcp(inner_); }

 private:
  jvq_common::ConnStream inner_;
  bool secured_ = false;
};

// The device reached straight over loopback TCP and secured with the real peer key
// exchange, the rendezvous double vouching for its key.
class Connect : public ::testing::Test {
 public:
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home_env{"HOME", tmp.path().string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            (tmp.path() / "automation").string()};
  quillon_testing::TestCerts certs = [this] {
    std::filesystem::create_directories(tmp.path() / "certs");
    return quillon_testing::make_test_certs(tmp.path() / "certs");
  }();
  quillon_testing::ScopedEnv ca{"SSL_CERT_FILE", certs.ca.string()};
  quillon_testing::RendezvousServer rendezvous;
  std::unique_ptr<quillon_testing::AccountServer> account;
  std::unique_ptr<quillon_testing::AutomationAgent> agent;
  std::unique_ptr<quillon_testing::DeviceDouble> device;
  boost::asio::io_context io;
  std::optional<jvq_common::Error>
      session_error;  // what the connector reports instead of connecting
  std::unique_ptr<quillon_testing::WebSocketFront>
      websocket;                  // set: the device is reached through it
  bool webrtc_unvouched = false;  // the device over WebRTC, with no vouched key

  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(cfg::set_id(kConnectController));
    ASSERT_TRUE(cfg::set_text(cfg::local_keys::kAccessToken, "account-token"));
    quillon_testing::AccountServerOptions o;
    o.controller_id = kConnectController;
    o.tls = quillon_testing::ApiServer::Tls{certs.cert, certs.key};
    account = std::make_unique<quillon_testing::AccountServer>(o);
    ASSERT_TRUE(cfg::set_text(cfg::keys::kApiServer, account->url("localhost")));
    rendezvous_api::testing_hooks::reset_cached_options();
    start(AutomationAgentOptions{});
  }
  void TearDown() override {
    device.reset();
    rendezvous_api::testing_hooks::reset_cached_options();
    std::unique_lock lk(client::HARD_SETTINGS().mu);
    client::HARD_SETTINGS().values.erase("conn-type");
  }
  void start(AutomationAgentOptions o) {
    device.reset();
    o.controller = kConnectController;
    agent = std::make_unique<quillon_testing::AutomationAgent>(o);
    device = std::make_unique<quillon_testing::DeviceDouble>(
        quillon_testing::DeviceDouble::with([&](auto& d) {
          d.session = [a = agent.get()](jvq_common::ConnStream& s) { return a->serve_session(s); };
        }));
  }
  ConnectOptions options() {
    ConnectOptions o;
    o.login_wait = std::chrono::seconds(10);
    o.connector.connect = [this](std::string id, std::string, std::string, client::LoginState,
                                 LoginErrorSlot&) -> boost::asio::awaitable<Result<SessionLink>> {
      if (session_error) co_return std::unexpected(*session_error);
      // (No co_await inside ?: — g++ 12 destroys the temporaries of both arms.)
      Result<jvq_common::ConnStream> s = jvq_common::fail("not connected");
      if (websocket)
        s = co_await jvq_common::websocket_connect(websocket->url(), 5000);
      else
        s = co_await jvq_common::connect_framed_tcp(device->address(), {}, 5000);
      if (!s) co_return std::unexpected(s.error());
      if (webrtc_unvouched) {
        jvq_common::ConnStream rtc(std::make_unique<WebRtcOverTcp>(std::move(*s)));
        auto plain = co_await client::secure_peer_connection(id, {}, rendezvous.public_key(), rtc);
        if (!plain) co_return std::unexpected(plain.error());
        co_return SessionLink{std::move(rtc), true, 0, ""};
      }
      const auto vouched = rendezvous.vouch(device->id(), device->identity().sign_pk);
      auto secured =
          co_await client::secure_peer_connection(id, vouched, rendezvous.public_key(), *s);
      if (!secured) co_return std::unexpected(secured.error());
      co_return SessionLink{std::move(*s), true, 0, ""};
    };
    return o;
  }
  [[nodiscard]] Result<AutomationConnection> connect(ConnectOptions o) {
    return quillon_testing::run_async(io, connect_automation(device->id(), std::move(o)),
                                      std::chrono::seconds(60));
  }
};

TEST_F(Connect, OpensLogsInAndBindsTheChallengeNonce) {
  auto c = connect(options());
  ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
  EXPECT_EQ(c->device_id, device->id());
  EXPECT_EQ(c->hostname, "device-host");
  EXPECT_EQ(c->platform, "Mac OS");
  EXPECT_FALSE(c->grant);
  EXPECT_EQ(c->request_counter, 1u);
  EXPECT_NE(c->nonce, LoginNonce{});
  // Without a credential the first signed call pairs; approved, the next one runs.
  auto first = quillon_testing::run_async(io, automation_call(*c, "grant.info", json::object()));
  ASSERT_FALSE(first);
  EXPECT_NE(first.error().message.find("requires approval"), std::string::npos)
      << first.error().message;
  agent->approve_pending();
  auto second = quillon_testing::run_async(io, automation_call(*c, "grant.info", json::object()));
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ((*second).result["controller"], kConnectController);
  // A later connection loads the stored grant and signs at once.
  auto again = connect(options());
  ASSERT_TRUE(again) << jvq_common::error_chain_text(again.error());
  ASSERT_TRUE(again->grant);
  auto info = quillon_testing::run_async(io, automation_call(*again, "grant.info", json::object()));
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(agent->log().requests.back().refusal, "");
}

TEST_F(Connect, ThroughTheSessionClientAndTheRendezvousDouble) {
  // No injected connector: client_start asks the rendezvous double, which points the punch
  // request at the device; the direct TCP way wins and is secured with the vouched key.
  ASSERT_TRUE(cfg::set_text(cfg::local_keys::kEnableIpv6Punch, "N"));
  std::unique_ptr<quillon_testing::RendezvousServer> rs;
  rs = std::make_unique<quillon_testing::RendezvousServer>(
      quillon_testing::RendezvousServer::with([&](auto& o) {
        o.punch = [&rs, this](const jvq_common::msg::PunchHoleRequest& req) {
          return std::vector<jvq_common::msg::RendezvousMessage>{
              rs->lan_answer(req.id, device->port(), device->identity().sign_pk)};
        };
      }));
  const std::string stored_id = device->id() + "@" + rs->address();
  // The ticket is asked for the session's peer ID, which keeps the server.
  AutomationAgentOptions agent_options;
  agent_options.device_id = stored_id;
  start(agent_options);
  const std::string peer = stored_id + "?key=" + rs->public_key();
  // A relayed connection was the last one: the direct one now brings the count back to 0.
  auto before = jvq_common::load_peer_config(stored_id);
  before.direct_failures = 1;
  jvq_common::store_peer_config(before, stored_id);
  ConnectOptions o;
  o.login_wait = std::chrono::seconds(10);
  auto c = quillon_testing::run_async(io, connect_automation(peer, std::move(o)),
                                      std::chrono::seconds(90));
  ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
  EXPECT_EQ(c->device_id, peer);
  EXPECT_EQ(c->request_counter, 1u);
  EXPECT_NE(c->nonce, LoginNonce{});
  EXPECT_EQ(jvq_common::load_peer_config(stored_id).direct_failures, 0);
  auto requested = quillon_testing::run_async(
      io, automation_call(*c, "pair.request", json{{"name", "n"}, {"scopes", json::array()}}));
  ASSERT_TRUE(requested) << requested.error().message;
}

TEST_F(Connect, TheStreamTakesFramesUpToTheLargestReplyAndNoMore) {
  struct Carrier {
    bool websocket;
    std::string refusal;  // of one byte over the limit
    std::string after;    // of the next request on the ended stream (empty: any failure)
  };
  const Carrier carriers[] = {
      {false, "Too big packet",
       "automation connection closed; query the original task before retrying"},
      {true,
       "WebSocket protocol error: The WebSocket message exceeded the locally configured limit", ""},
  };
  for (const Carrier& carrier : carriers) {
    SCOPED_TRACE(carrier.websocket ? "WebSocket" : "TCP");
    SetUp();
    AutomationAgentOptions o;
    o.approve_at_once = true;
    start(o);
    if (carrier.websocket)
      websocket = std::make_unique<quillon_testing::WebSocketFront>(device->address());
    auto c = connect(options());
    ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
    EXPECT_EQ(c->stream.connection_info().kind == jvq_common::CarrierKind::WebSocket,
              carrier.websocket);
    auto call = [&](const std::string& method, json params) {
      return quillon_testing::run_async(io, automation_call(*c, method, std::move(params)),
                                        std::chrono::seconds(60));
    };
    if (!c->grant) {
      ASSERT_FALSE(call("grant.info", json::object()));  // pairs (once: the grant stays on disk)
    }
    ASSERT_TRUE(call("grant.info", json::object()));
    // A frame of exactly the limit gets through the stream (its raw part is then too
    // large for a reply) and the connection goes on.
    auto at = call("test.frame_size", json{{"size", kAutomationMaxFrame}});
    ASSERT_FALSE(at);
    EXPECT_EQ(at.error().message, "automation response exceeds its size limit");
    auto echo = call("echo", json{{"after", "the limit"}});
    ASSERT_TRUE(echo) << echo.error().message;
    EXPECT_EQ(echo->result["params"]["after"], "the limit");
    // One byte more is refused by the stream itself, which then ends: the default bound
    // would have taken it.
    auto over = call("test.frame_size", json{{"size", kAutomationMaxFrame + 1}});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message, carrier.refusal);
    EXPECT_TRUE(is_transport(over.error()));
    auto after = call("echo", json::object());
    ASSERT_FALSE(after);
    EXPECT_TRUE(is_transport(after.error()));
    if (!carrier.after.empty()) {
      EXPECT_EQ(after.error().message, carrier.after);
    }
    c = jvq_common::fail("released");
    TearDown();
    websocket.reset();
  }
}

TEST_F(Connect, FailuresOfEachStep) {
  using Login = AutomationAgentOptions::Login;
  using Nonce = AutomationAgentOptions::Nonce;
  struct Case {
    std::string name;
    std::function<void(Connect&)> arrange;
    std::string message;
    std::string cause;
  };
  const Case cases[] = {
      {"incoming only",
       [](Connect&) {
         std::unique_lock lk(client::HARD_SETTINGS().mu);
         client::HARD_SETTINGS().values["conn-type"] = "incoming";
       },
       "outbound connections are disabled", ""},
      {"not signed in",
       [](Connect&) { ASSERT_TRUE(cfg::set_text(cfg::local_keys::kAccessToken, "")); },
       "sign in to Quillon before using automation", ""},
      {"session failed",
       [](Connect& t) {
         t.session_error = jvq_common::connect_failed(jvq_common::ErrorKind::Other,
                                                      "Failed to connect via relay server");
       },
       "automation transport connection failed",
       "Failed to connect via relay server: Please try later"},
      // What the error is, not what its text begins with, tells a failed connect apart.
      {"failed connect in other words",
       [](Connect& t) {
         t.session_error = jvq_common::connect_failed(jvq_common::ErrorKind::Io, "relay gone");
       },
       "automation transport connection failed", "relay gone: Please try later"},
      {"session failed with a text that merely begins so",
       [](Connect& t) { t.session_error = jvq_common::Error("Failed to frobnicate"); },
       "automation transport connection failed", "Failed to frobnicate"},
      {"session failed otherwise",
       [](Connect& t) { t.session_error = jvq_common::Error("ID does not exist"); },
       "automation transport connection failed", "ID does not exist"},
      {"WebRTC left unsecured", [](Connect& t) { t.webrtc_unvouched = true; },
       "automation requires an encrypted connection", ""},
      {"refused", [](Connect& t) { t.start(with_login(Login::Refuse)); },
       "automation login rejected: the device refused the login", ""},
      {"no feature record", [](Connect& t) { t.start(with_login(Login::NoFeatures)); },
       "controlled device does not support Quillon automation; upgrade to 2.16.0", ""},
      {"no automation", [](Connect& t) { t.start(with_login(Login::NoAutomation)); },
       "controlled device does not support Quillon automation; upgrade to 2.16.0", ""},
      {"ticket of another controller",
       [](Connect& t) {
         t.account->set_ticket_mode(quillon_testing::AccountServerOptions::Ticket::OtherController);
       },
       "Automation login: automation ticket does not belong to this signed-in controller", ""},
      {"short nonce", [](Connect& t) { t.start(with_nonce(Nonce::Short)); }, "invalid length 31",
       ""},
      {"long nonce", [](Connect& t) { t.start(with_nonce(Nonce::Long)); }, "invalid length 33", ""},
      {"nonce above 255", [](Connect& t) { t.start(with_nonce(Nonce::Above255)); },
       "invalid value: 256", ""},
      {"no nonce", [](Connect& t) { t.start(with_nonce(Nonce::Missing)); }, "invalid type: null",
       ""},
      {"credential that does not parse",
       [](Connect& t) {
         auto path = *credential_path(t.device->id());
         stdfs::create_directories(path.parent_path());
         std::ofstream(path) << "{not json";
       },
       "", ""},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange(*this);
    auto r = connect(options());
    ASSERT_FALSE(r) << c.name;
    if (c.message.empty())
      EXPECT_NE(r.error().message.find(" at line 1 column "), std::string::npos)
          << c.name << ": " << r.error().message;
    else
      EXPECT_EQ(r.error().message.substr(0, c.message.size()), c.message)
          << c.name << ": " << r.error().message;
    if (!c.cause.empty()) {
      ASSERT_NE(jvq_common::error_cause(r.error()), nullptr) << c.name;
      EXPECT_EQ(jvq_common::error_cause(r.error())->message, c.cause) << c.name;
    }
    TearDown();
    session_error.reset();
    webrtc_unvouched = false;
  }
}

TEST_F(Connect, TheSessionClientsPlainStreamIsRefused) {
  // Dialled straight as an address, the device has no vouched key: the stream stays plain.
  ConnectOptions o;
  o.login_wait = std::chrono::seconds(10);
  auto r = quillon_testing::run_async(io, connect_automation(device->address(), std::move(o)),
                                      std::chrono::seconds(60));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "automation requires an encrypted connection")
      << jvq_common::error_chain_text(r.error());
}

TEST_F(Connect, ALoginThatNeverEndsTimesOut) {
  start(with_login(AutomationAgentOptions::Login::Silent));
  auto o = options();
  o.login_wait = std::chrono::milliseconds(500);
  auto r = connect(std::move(o));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "automation login timed out");
}

}  // namespace
}  // namespace automation_client
