// The pairing flow with the device and the account server as processes of their own:
// the device keeps its pairings and grants in its own automation home, the controller
// in this process's; only files carry the pairing from one connection to the next.
#include <gtest/gtest.h>

#include "automation_client/connect.hpp"
#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "testing/pairing_controller.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace automation_client {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kControllerId = quillon_testing::PairingController::kController;
constexpr const char* kDevice = quillon_testing::PairingController::kDevice;

class PairingProcesses : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home_env{"HOME", (tmp.path() / "controller").string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            (tmp.path() / "controller" / "automation").string()};
  std::unique_ptr<quillon_testing::PairingController> controller;
  int started = 0;

  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    controller = std::make_unique<quillon_testing::PairingController>(
        tmp.path(), ACCOUNT_SERVER_DOUBLE, DEVICE_AUTOMATION_DOUBLE);
  }
  void TearDown() override { controller.reset(); }

  // (Re)starts the device with its automation home in `name`.
  void start_device(const std::string& name) {
    const stdfs::path home = tmp.path() / name;
    stdfs::create_directories(home);
    controller->start_device(
        {"HOME=" + home.string(),
         std::string(automation_host::kAutomationHomeEnv) + "=" + (home / "automation").string()},
        tmp.path() / (name + "-" + std::to_string(++started) + ".out"));
  }
  void approve() { controller->approve(); }
  [[nodiscard]] Result<AutomationConnection> connect() { return controller->connect(); }
  Result<CallResult> call(AutomationConnection& c, std::string method) {
    return controller->call(c, std::move(method));
  }
  std::string pending_id() { return controller->pending_id(); }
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
    EXPECT_EQ(third->result["controller"], kControllerId);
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
