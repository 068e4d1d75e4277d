#include "automation_client/account.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "account_server/account_server.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "rendezvous_api/api.hpp"
#include "testing/certs.hpp"
#include "testing/settings_reset.hpp"
#include "testing/stream_pair.hpp"
#include "testing/testing.hpp"

namespace automation_client {
namespace {

using nlohmann::json;
using quillon_testing::AccountServerOptions;
namespace cfg = jvq_common::config;

constexpr const char* kController = "111222333";

class Account : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home_env{"HOME", tmp.path().string()};
  quillon_testing::TestCerts certs = [this] {
    std::filesystem::create_directories(tmp.path() / "certs");
    return quillon_testing::make_test_certs(tmp.path() / "certs");
  }();
  quillon_testing::ScopedEnv ca{"SSL_CERT_FILE", certs.ca.string()};
  std::unique_ptr<quillon_testing::AccountServer> server;
  boost::asio::io_context io;

  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(cfg::set_id(kController));
    ASSERT_TRUE(cfg::set_text(cfg::local_keys::kAccessToken, "account-token"));
    AccountServerOptions o;
    o.controller_id = kController;
    o.tls = quillon_testing::ApiServer::Tls{certs.cert, certs.key};
    o.devices = json::array({
        json{{"id", "100"},
             {"alias", "Build-Box"},
             {"info", {{"device_name", "mini"}, {"os", "macOS"}, {"username", "ann"}}}},
        json{{"id", "200"},
             {"hostname", nullptr},
             {"alias", "twin"},
             {"info", {{"device_name", "x"}}}},
        json{{"id", "300"}, {"hostname", "Café"}, {"alias", "twin"}, {"note", " spaced "}},
        json{{"id", 400}, {"name", "numeric-id"}},
        json("not an object"),
    });
    server = std::make_unique<quillon_testing::AccountServer>(o);
    ASSERT_TRUE(cfg::set_text(cfg::keys::kApiServer, server->url("localhost")));
    rendezvous_api::testing_hooks::reset_cached_options();
  }
  void TearDown() override { rendezvous_api::testing_hooks::reset_cached_options(); }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return quillon_testing::run_async(io, std::move(op), std::chrono::seconds(60));
  }
};

TEST_F(Account, DeviceListIsReducedToWhatAutomationShows) {
  auto list = run(fetch_account_devices());
  ASSERT_TRUE(list) << list.error().message;
  const auto& data = (*list)["data"];
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(
      data[0].dump(),
      R"({"alias":"Build-Box","hostname":"mini","id":"100","platform":"macOS","username":"ann"})");
  EXPECT_EQ(data[1]["hostname"], nullptr);  // null is a value: "info" does not fill it
  EXPECT_EQ(data[4], json::object());
  auto sent = server->requests().back();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/api/peers?pageSize=1000&current=1");
  EXPECT_EQ(sent.header("Authorization"), "Bearer account-token");
}

TEST_F(Account, FindsADeviceByIdOrByOneName) {
  const std::pair<std::string, std::string> found[] = {{"12345", "12345"},
                                                       {"build-box", "100"},
                                                       {"BUILD-BOX", "100"},
                                                       {"mini", "100"},
                                                       {"ANN", "100"}};
  for (const auto& [text, id] : found) {
    auto r = run(find_account_device(text));
    ASSERT_TRUE(r) << text << ": " << r.error().message;
    EXPECT_EQ(*r, id) << text;
  }
  const std::size_t requests = server->requests().size();
  EXPECT_EQ(*run(find_account_device("98765")), "98765");
  EXPECT_EQ(server->requests().size(), requests);  // digits only: no request

  const std::pair<std::string, std::string> refused[] = {
      {"twin", "device name matched 2 devices; use its stable device ID"},
      {"cafe", "device name matched 0 devices; use its stable device ID"},
      {"spaced", "device name matched 0 devices; use its stable device ID"},
      {"", "device name matched 0 devices; use its stable device ID"},
      {"12a", "device name matched 0 devices; use its stable device ID"},
      {"numeric-id", "device ID is missing"},
  };
  for (const auto& [text, message] : refused) {
    auto r = run(find_account_device(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST_F(Account, DeviceListFailures) {
  server->set_devices(AccountServerOptions::Devices::BareArray,
                      json::array({json{{"id", "7"}, {"alias", "a"}}}));
  EXPECT_EQ(*run(find_account_device("A")), "7");
  server->set_devices(AccountServerOptions::Devices::NoList, json::array());
  EXPECT_EQ(run(fetch_account_devices()).error().message, "device list has no data");
  server->set_devices(AccountServerOptions::Devices::Unauthorized, json::array());
  EXPECT_EQ(run(fetch_account_devices()).error().message,
            "device list request failed: 401 Unauthorized");
  ASSERT_TRUE(cfg::set_text(cfg::local_keys::kAccessToken, ""));
  EXPECT_EQ(run(fetch_account_devices()).error().message, "sign in to Quillon first");
  EXPECT_EQ(run(find_account_device("a")).error().message, "sign in to Quillon first");
}

// With the account server gone, its name and that it is not reachable come first, the
// transport's words after them.
TEST_F(Account, AnAccountServerThatIsGoneIsNamed) {
  const std::string url = server->url("localhost");
  server.reset();
  rendezvous_api::testing_hooks::reset_cached_options();
  auto listed = run(fetch_account_devices());
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().message.starts_with("the account server " + url + " is not reachable ("))
      << listed.error().message;
  auto ticket = run(request_automation_ticket("/api/vqk/automation-ticket", json::object(), "t"));
  ASSERT_FALSE(ticket);
  EXPECT_TRUE(ticket.error().message.starts_with("the account server " + url + " is not reachable ("))
      << ticket.error().message;
}

TEST_F(Account, TheLoginStepSendsTheTicketOrRecordsWhyNot) {
  using Ticket = AccountServerOptions::Ticket;
  struct Case {
    Ticket mode;
    std::string error;  // empty: sent
  };
  const Case cases[] = {
      {Ticket::Normal, ""},
      {Ticket::WrongPurpose,
       "Automation login: automation ticket does not belong to this signed-in controller"},
      {Ticket::OtherController,
       "Automation login: automation ticket does not belong to this signed-in controller"},
      {Ticket::Empty, "Automation login: automation account ticket missing"},
      {Ticket::Unauthorized,
       "Automation login: automation account authentication failed (HTTP 401 Unauthorized); the "
       "account server must "
       "support scoped automation tickets"},
  };
  for (const auto& c : cases) {
    server->set_ticket_mode(c.mode);
    jvq_common::tcp::acceptor acceptor(io);
    auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
    ASSERT_TRUE(pair);
    auto device = quillon_testing::framed(std::move(pair->server));
    LoginErrorSlot slot;
    auto build = [] {
      jvq_common::msg::PeerMessage m;
      m.mutable_peer_login().peer_id = "555";
      return m;
    };
    const bool sent = run(send_automation_login("555", build, pair->client, slot));
    EXPECT_EQ(sent, c.error.empty()) << c.error;
    if (!c.error.empty()) {
      EXPECT_EQ(slot.text, c.error);
      continue;
    }
    auto login = run(jvq_common::next_peer_message(device));
    ASSERT_TRUE(login && *login);
    const auto* request = (*login)->peer_login();
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->automation_login);
    EXPECT_EQ(request->automation_ticket,
              quillon_testing::account_ticket("account-double-ticket-key", "555", kController));
    auto ticket_request = server->requests().back();
    EXPECT_EQ(ticket_request.body, R"({"id":"555"})");
    EXPECT_EQ(ticket_request.header("Content-Type"), "application/json");
  }
  ASSERT_TRUE(cfg::set_text(cfg::local_keys::kAccessToken, ""));
  LoginErrorSlot slot;
  jvq_common::tcp::acceptor acceptor(io);
  auto pair = quillon_testing::connect_loopback_pair(io, acceptor);
  EXPECT_FALSE(run(send_automation_login(
      "555", [] { return jvq_common::msg::PeerMessage(); }, pair->client, slot)));
  EXPECT_EQ(slot.text, "Automation login: sign in to Quillon first");
}

TEST(AccountStatus, ReasonPhrases) {
  EXPECT_EQ(http_status_text(401), "401 Unauthorized");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace automation_client
