// The pairing flow with the device and the account server as processes of their own:
// the device keeps its pairings and grants in its own automation home, the controller
// in this process's; only files carry the pairing from one connection to the next.
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/asio/io_context.hpp>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "automation_client/connect.hpp"
#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "client/peer_key_exchange.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "rendezvous_api/api.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/certs.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace automation_client {
namespace {

using nlohmann::json;
namespace cfg = jvq_common::config;
namespace stdfs = std::filesystem;

constexpr const char* kController = "111222333";
constexpr const char* kDevice = "123456789";

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A double started as a process; its standard output read line by line.
class DoubleProcess {
 public:
  DoubleProcess(std::vector<std::string> argv, std::vector<std::string> env, stdfs::path out)
      : out_(std::move(out)),
        child_(argv, quillon_testing::Child::Options{std::move(env), out_, {}, {}, {}}) {}

  // The value after "<key> " once the process has printed that line.
  std::string value(const std::string& key) {
    std::string found;
    quillon_testing::wait_until(
        [&] {
          std::istringstream lines(slurp(out_));
          for (std::string line; std::getline(lines, line);)
            if (line.starts_with(key + " ")) found = line.substr(key.size() + 1);
          return !found.empty() || !child_.running();
        },
        std::chrono::seconds(60));
    return found;
  }
  // How many lines equal `line`.
  std::size_t count(const std::string& line) {
    std::istringstream lines(slurp(out_));
    std::size_t n = 0;
    for (std::string l; std::getline(lines, l);) n += l == line;
    return n;
  }
  void signal(int sig) { child_.kill(sig); }

 private:
  stdfs::path out_;
  quillon_testing::Child child_;
};

class PairingProcesses : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home_env{"HOME", (tmp.path() / "controller").string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            (tmp.path() / "controller" / "automation").string()};
  quillon_testing::TestCerts certs = [this] {
    stdfs::create_directories(tmp.path() / "certs");
    return quillon_testing::make_test_certs(tmp.path() / "certs");
  }();
  quillon_testing::ScopedEnv ca{"SSL_CERT_FILE", certs.ca.string()};
  quillon_testing::RendezvousServer rendezvous;
  std::unique_ptr<DoubleProcess> account, device;
  std::vector<std::uint8_t> device_key;
  boost::asio::io_context io;
  int started = 0;

  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(cfg::set_id(kController));
    ASSERT_TRUE(cfg::set_text(cfg::local_keys::kAccessToken, "account-token"));
    account = std::make_unique<DoubleProcess>(
        std::vector<std::string>{ACCOUNT_SERVER_DOUBLE, "--cert", certs.cert.string(), "--key",
                                 certs.key.string(), "--controller", kController, "--host",
                                 "localhost"},
        std::vector<std::string>{}, tmp.path() / "account.out");
    const std::string url = account->value("url");
    ASSERT_FALSE(url.empty()) << "the account server did not start";
    ASSERT_TRUE(cfg::set_text(cfg::keys::kApiServer, url));
    rendezvous_api::testing_hooks::reset_cached_options();
  }
  void TearDown() override {
    device.reset();
    account.reset();
    rendezvous_api::testing_hooks::reset_cached_options();
  }

  // (Re)starts the device with its automation home in `name`.
  void start_device(const std::string& name) {
    device.reset();
    const stdfs::path home = tmp.path() / name;
    stdfs::create_directories(home);
    device = std::make_unique<DoubleProcess>(
        std::vector<std::string>{DEVICE_AUTOMATION_DOUBLE, "--id", kDevice, "--controller",
                                 kController},
        std::vector<std::string>{"HOME=" + home.string(),
                                 std::string(automation_host::kAutomationHomeEnv) + "=" +
                                     (home / "automation").string()},
        tmp.path() / (name + "-" + std::to_string(++started) + ".out"));
    const std::string key = device->value("signing_key");
    ASSERT_FALSE(key.empty()) << "the device did not start";
    device_key.assign(32, 0);
    std::size_t len = 0;
    ASSERT_EQ(sodium_base642bin(device_key.data(), device_key.size(), key.data(), key.size(),
                                nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(len, 32u);
  }
  // The owner approves on the device: its process approves every pending pairing.
  void approve() {
    const std::size_t before = device->count("approved");
    device->signal(SIGUSR1);
    ASSERT_TRUE(quillon_testing::wait_until([&] { return device->count("approved") > before; },
                                            std::chrono::seconds(60)));
  }

  [[nodiscard]] Result<AutomationConnection> connect() {
    ConnectOptions o;
    o.login_wait = std::chrono::seconds(30);
    const std::string address = "127.0.0.1:" + device->value("port");
    o.connector.connect = [this, address](
                              std::string id, std::string, std::string, client::LoginState,
                              LoginErrorSlot&) -> boost::asio::awaitable<Result<SessionLink>> {
      auto s = co_await jvq_common::connect_framed_tcp(address, {}, 5000);
      if (!s) co_return std::unexpected(s.error());
      const auto vouched = rendezvous.vouch(id, device_key);
      auto secured =
          co_await client::secure_peer_connection(id, vouched, rendezvous.public_key(), *s);
      if (!secured) co_return std::unexpected(secured.error());
      co_return SessionLink{std::move(*s), true, 0, ""};
    };
    return quillon_testing::run_async(io, connect_automation(kDevice, std::move(o)),
                                      std::chrono::seconds(120));
  }
  Result<CallResult> call(AutomationConnection& c, std::string method) {
    return quillon_testing::run_async(io, automation_call(c, std::move(method), json::object()),
                                      std::chrono::seconds(120));
  }
  std::string pending_id() {
    auto p = pending_pairing_path(kDevice);
    return p ? slurp(*p) : std::string();
  }
  std::string requires_approval(const std::string& id) {
    return "pairing " + id + " requires approval in AI / MCP settings on " + kDevice +
           "; no operation has been executed";
  }
};

TEST_F(PairingProcesses, RequestAwaitingApprovedAndRunInOneCall) {
  start_device("device");
  {
    auto c = connect();
    ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
    auto first = call(*c, "grant.info");
    ASSERT_FALSE(first);
    const std::string id = pending_id();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(first.error().message, requires_approval(id));
    auto second = call(*c, "grant.info");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message,
              "pairing " + id + " is awaiting approval in AI / MCP settings on " + kDevice);
  }
  approve();
  // The next run of the controller: the poll hands the grant over and the call runs.
  {
    auto c = connect();
    ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
    auto third = call(*c, "grant.info");
    ASSERT_TRUE(third) << third.error().message;
    EXPECT_EQ(third->result["controller"], kController);
    EXPECT_EQ(pending_id(), "");
    auto stored = load_credential(kDevice);
    ASSERT_TRUE(stored && *stored);
  }
  // The device restarted keeps the grant in its files: signed at once, no new pairing.
  start_device("device");
  auto c = connect();
  ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
  ASSERT_TRUE(c->grant);
  auto fourth = call(*c, "grant.info");
  ASSERT_TRUE(fourth) << fourth.error().message;
  EXPECT_EQ(pending_id(), "");
}

TEST_F(PairingProcesses, APairingTheDeviceNoLongerHasIsRequestedAgain) {
  start_device("first-device");
  std::string id;
  {
    auto c = connect();
    ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
    ASSERT_FALSE(call(*c, "grant.info"));
    id = pending_id();
    ASSERT_EQ(id.size(), 36u);
  }
  // Another device process at the same ID, its automation home fresh: the poll fails.
  start_device("second-device");
  auto c = connect();
  ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
  auto r = call(*c, "grant.info");
  ASSERT_FALSE(r);
  const std::string again = pending_id();
  EXPECT_NE(again, id);
  EXPECT_EQ(r.error().message, requires_approval(again));
}

}  // namespace
}  // namespace automation_client
