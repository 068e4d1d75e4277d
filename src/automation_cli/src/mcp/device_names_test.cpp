/*
 * Drives the name cache through run_tool with scripted operations and a hand-moved clock. Account
 * wires the fake operations through ops_with_names and counts how often the underlying lookup
 * runs, so a test tells a cache hit from a new resolution by that count. Changing `now`, `failing`
 * or `key` between calls simulates time, a lost device and a switched account.
 */
#include "mcp/device_names.hpp"

#include <gtest/gtest.h>

#include "jvq_common/transport/runtime.hpp"
#include "mcp/tools.hpp"

namespace automation_cli::mcp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A device "demo" (ID 123) whose calls fail while `failing` is set; resolutions counted.
struct Account {
  int resolved = 0;
  bool failing = false;
  std::string key = "account-a";
  std::chrono::steady_clock::time_point now{};
  // The clock, like the operations below, captures `this`, so an Account must stay where it was
  // built.
  std::shared_ptr<DeviceNames> names = std::make_shared<DeviceNames>([this] { return now; });
  AutomationOps ops;
  AutomationOps named;
  // Declared last, so it is destroyed before the operations and the state they point to.
  jvq_common::Runtime rt{[] {
    jvq_common::Runtime::Options o;
    o.worker_threads = 1;
    o.name = "names-test";
    return o;
  }()};

  Account() {
    ops.find_account_device = [this](std::string text) -> AsyncResult<std::string> {
      ++resolved;
      if (text == "demo") co_return std::string("123");
      co_return jvq_common::fail("device name matched 0 devices; use its stable device ID");
    };
    ops.connect_automation = [](std::string id) -> AsyncResult<DeviceLink> {
      co_return DeviceLink{id, "demo", "Linux", nullptr};
    };
    ops.automation_call = [this](DeviceLink& link, std::string method, json,
                                 std::string) -> AsyncResult<RemoteReply> {
      if (failing) co_return jvq_common::fail("device went away");
      co_return RemoteReply{json{{"method", method}, {"device", link.device_id}}, {}};
    };
    named = ops_with_names(ops, names, [this] { return key; });
  }

  Result<RemoteReply> exec(const std::string& device) {
    return rt.block_on(run_tool(named, *tool_table().find("exec.start"),
                                json{{"device", device}, {"request_key", "k"}}));
  }
};

// Resolved at 0 s, the name is a hit at 29 s (count 1) and stale at 30 s (count 2); the hit at 29
// s did not renew it.
TEST(DeviceNames, ANameStandsForThirtySecondsThenIsResolvedAgain) {
  Account a;
  auto first = a.exec("demo");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->result["device"], "123");
  a.now += 29s;
  auto second = a.exec("demo");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->result["device"], "123");
  EXPECT_EQ(a.resolved, 1);
  // Thirty seconds after it was resolved, the name is asked again.
  a.now += 1s;
  ASSERT_TRUE(a.exec("demo"));
  EXPECT_EQ(a.resolved, 2);
}

TEST(DeviceNames, AFailedCallDropsTheAccountsNamesAtOnce) {
  Account a;
  ASSERT_TRUE(a.exec("demo"));
  a.failing = true;
  auto failed = a.exec("demo");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "device went away");
  // The failing call itself still used the kept name; the drop comes after it, so the count rises
  // with the next call.
  EXPECT_EQ(a.resolved, 1);
  a.failing = false;
  ASSERT_TRUE(a.exec("demo"));
  EXPECT_EQ(a.resolved, 2);
}

TEST(DeviceNames, NamesAreKeptPerAccountAndFailuresAreNotKept) {
  Account a;
  ASSERT_TRUE(a.exec("demo"));
  a.key = "account-b";
  ASSERT_TRUE(a.exec("demo"));
  EXPECT_EQ(a.resolved, 2);
  a.key = "account-a";
  ASSERT_TRUE(a.exec("demo"));
  // Back on account-a its entry is still there, so the count stays at 2.
  EXPECT_EQ(a.resolved, 2);

  auto unknown = a.exec("nosuch");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "device name matched 0 devices; use its stable device ID");
  ASSERT_FALSE(a.exec("nosuch"));
  // Two failed lookups of the same name both reached the resolver: 2 + 2 = 4.
  EXPECT_EQ(a.resolved, 4);
}

}  // namespace
}  // namespace automation_cli::mcp
