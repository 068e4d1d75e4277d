#pragma once
// A controller pairing with the device automation double: the account server and the
// device as processes of their own, the rendezvous double vouching for the device's key,
// and the controller's connection and calls in this process (its automation home is this
// process's). Header-only: its users link automation_client, quillon_rendezvous_server and
// sodium, and pass the doubles' executables.
#include <gtest/gtest.h>
#include <sodium.h>

#include <boost/asio/io_context.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "automation_client/connect.hpp"
#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "client/peer_key_exchange.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "rendezvous_api/api.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/asio_run.hpp"
#include "testing/certs.hpp"
#include "testing/testing.hpp"

namespace quillon_testing {

// A double started as a process; its standard output read line by line.
class DoubleProcess {
 public:
  DoubleProcess(std::vector<std::string> argv, std::vector<std::string> env,
                std::filesystem::path out)
      : out_(std::move(out)), child_(argv, Child::Options{std::move(env), out_, {}, {}, {}}) {}

  // The value after "<key> " once the process has printed that line.
  std::string value(const std::string& key) {
    std::string found;
    wait_until(
        [&] {
          std::istringstream lines(read_file(out_));
          for (std::string line; std::getline(lines, line);)
            if (line.starts_with(key + " ")) found = line.substr(key.size() + 1);
          return !found.empty() || !child_.running();
        },
        std::chrono::seconds(60));
    return found;
  }
  // How many lines equal `line`.
  std::size_t count(const std::string& line) {
    std::istringstream lines(read_file(out_));
    std::size_t n = 0;
    for (std::string l; std::getline(lines, l);) n += l == line;
    return n;
  }
  void signal(int sig) { child_.kill(sig); }

 private:
  std::filesystem::path out_;
  Child child_;
};

// The controller `kController` and the account server; the device started by
// start_device. Made after this process's HOME and automation home point at the
// controller's.
class PairingController {
 public:
  static constexpr const char* kController = "111222333";
  static constexpr const char* kDevice = "123456789";

  PairingController(std::filesystem::path dir, std::string account_server,
                    std::string device_double)
      : dir_(std::move(dir)), device_double_(std::move(device_double)) {
    std::filesystem::create_directories(dir_ / "certs");
    certs_ = make_test_certs(dir_ / "certs");
    ca_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", certs_.ca.string());
    namespace cfg = jvq_common::config;
    EXPECT_TRUE(cfg::set_id(kController));
    EXPECT_TRUE(cfg::set_text(cfg::local_keys::kAccessToken, "account-token"));
    account = std::make_unique<DoubleProcess>(
        std::vector<std::string>{account_server, "--cert", certs_.cert.string(), "--key",
                                 certs_.key.string(), "--controller", kController, "--host",
                                 "localhost"},
        std::vector<std::string>{}, dir_ / "account.out");
    const std::string url = account->value("url");
    EXPECT_FALSE(url.empty()) << "the account server did not start";
    EXPECT_TRUE(cfg::set_text(cfg::keys::kApiServer, url));
    rendezvous_api::testing_hooks::reset_cached_options();
  }
  ~PairingController() {
    device.reset();
    account.reset();
    rendezvous_api::testing_hooks::reset_cached_options();
  }
  PairingController(const PairingController&) = delete;
  PairingController& operator=(const PairingController&) = delete;

  // (Re)starts the device with `env` (its HOME and automation home); its output in `out`.
  void start_device(const std::vector<std::string>& env, const std::filesystem::path& out) {
    device.reset();
    device = std::make_unique<DoubleProcess>(
        std::vector<std::string>{device_double_, "--id", kDevice, "--controller", kController}, env,
        out);
    const std::string key = device->value("signing_key");
    ASSERT_FALSE(key.empty()) << "the device did not start";
    device_key_.assign(32, 0);
    std::size_t len = 0;
    ASSERT_EQ(sodium_base642bin(device_key_.data(), device_key_.size(), key.data(), key.size(),
                                nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    ASSERT_EQ(len, 32u);
  }
  // The owner approves on the device: its process approves every pending pairing.
  void approve() {
    const std::size_t before = device->count("approved");
    device->signal(SIGUSR1);
    ASSERT_TRUE(
        wait_until([&] { return device->count("approved") > before; }, std::chrono::seconds(60)));
  }

  [[nodiscard]] automation_client::Result<automation_client::AutomationConnection> connect() {
    using namespace automation_client;
    ConnectOptions o;
    o.login_wait = std::chrono::seconds(30);
    const std::string address = "127.0.0.1:" + device->value("port");
    o.connector.connect = [this, address](
                              std::string id, std::string, std::string, client::LoginState,
                              LoginErrorSlot&) -> boost::asio::awaitable<Result<SessionLink>> {
      auto s = co_await jvq_common::connect_framed_tcp(address, {}, 5000);
      if (!s) co_return std::unexpected(s.error());
      const auto vouched = rendezvous.vouch(id, device_key_);
      auto secured =
          co_await client::secure_peer_connection(id, vouched, rendezvous.public_key(), *s);
      if (!secured) co_return std::unexpected(secured.error());
      co_return SessionLink{std::move(*s), true, 0, ""};
    };
    return run_async(io, connect_automation(kDevice, std::move(o)), std::chrono::seconds(120));
  }
  automation_client::Result<automation_client::CallResult> call(
      automation_client::AutomationConnection& c, std::string method) {
    return run_async(
        io, automation_client::automation_call(c, std::move(method), nlohmann::json::object()),
        std::chrono::seconds(120));
  }
  // The pairing the controller waits on, empty when none.
  std::string pending_id() {
    auto p = automation_client::pending_pairing_path(kDevice);
    return p ? read_file(*p) : std::string();
  }

  RendezvousServer rendezvous;
  std::unique_ptr<DoubleProcess> account, device;
  boost::asio::io_context io;

 private:
  std::filesystem::path dir_;
  std::string device_double_;
  TestCerts certs_;
  std::unique_ptr<ScopedEnv> ca_;
  std::vector<std::uint8_t> device_key_;
};

}  // namespace quillon_testing
