#include "automation_host/ipc_automation.hpp"

#include <sys/stat.h>

#include <thread>

#include "automation_host/remote_automation.hpp"
#include "host/test_fixture.hpp"
#include "ipc/handler.hpp"

namespace automation_host::testing {
namespace {

// Requests as the IPC connection handler passes them on, from a thread outside any
// runtime, as its pool's threads are.
class IpcAutomationTest : public HostTest {
 protected:
  jvq_common::Runtime rt;
  std::unique_ptr<IpcLocalAutomation> bridge;

  void SetUp() override {
    HostTest::SetUp();
    bridge = std::make_unique<IpcLocalAutomation>(*host, rt);
  }
  void TearDown() override {
    bridge.reset();
    host.reset();
    rt.shutdown();
    HostTest::TearDown();
  }
  std::string answer(const std::string& request) {
    std::string out;
    std::thread t([&] { out = ipc::local_automation_answer(bridge.get(), request); });
    t.join();
    return out;
  }
};

TEST_F(IpcAutomationTest, AnswersAreCompactJsonText) {
  EXPECT_EQ(
      answer(R"({"action":"desktop_state"})"),
      R"({"desktop_control":{"active":false,"owner":null,"paused":false,"session_id":null,"supported":true}})");
  EXPECT_EQ(answer(R"({"action":"State"})"), R"({"error":"unknown local automation operation"})");
  auto state = json::parse(answer(" {} "));
  EXPECT_EQ(state["device_id"], kDeviceId);
  uid = 0;
  EXPECT_EQ(answer(R"({"action":"state"})"),
            R"({"error":"open automation settings in the logged-in user application"})");
}

// A running transfer's chunks are answered on the IPC connection: they wait for no
// sync and no whole-file hash, nor for a request that does. Begins, prefix checks and
// finishes go to the blocking pool.
TEST_F(IpcAutomationTest, OnlyATransfersChunksAreAnsweredOnTheConnection) {
  const struct {
    const char* action;
    const char* method;
    bool on_connection;
  } cases[] = {
      {kRemoteMethodAction, "files.upload.chunk", true},
      {kRemoteMethodAction, "files.download.chunk", true},
      {kRemoteMethodAction, "files.upload.begin", false},
      {kRemoteMethodAction, "files.upload.finish", false},
      {kRemoteMethodAction, "files.download.begin", false},
      {kRemoteMethodAction, "files.download.prefix", false},
      {kRemoteMethodAction, "files.download.finish", false},
      {kRemoteMethodAction, "terminal.read", false},
      {"state", "files.download.chunk", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge->answers_on_connection(c.action, c.method), c.on_connection)
        << c.action << " " << c.method;
}

TEST_F(IpcAutomationTest, TextThatIsNoJsonRunsNothing) {
  auto r = bridge->dispatch_local_automation(R"({"action":"job_retention","days":3} x)");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_FALSE(stdfs::exists(home / "job-retention.json"));
}

TEST_F(IpcAutomationTest, DeeplyNestedRequestsFailWithoutRunningAnything) {
  const std::string deep = R"({"action":"job_retention","days":3,"x":)" +
                           std::string(200'000, '[') + std::string(200'000, ']') + "}";
  auto r = bridge->dispatch_local_automation(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  EXPECT_FALSE(stdfs::exists(home / "job-retention.json"));
  std::string objects;
  for (int i = 0; i < 200'000; ++i) objects += R"({"a":)";
  EXPECT_EQ(answer(objects), R"({"error":"recursion limit exceeded"})");
}

TEST_F(IpcAutomationTest, ATransferTaskStartsFromAThreadOutsideTheRuntime) {
  const auto app = tmp.path() / "app";
  stdfs::create_directories(app);
  spit(app / "quillon-cli", "#!/bin/sh\nexit 0\n");
  ::chmod((app / "quillon-cli").c_str(), 0755);
  bridge.reset();
  make_host(app);
  bridge = std::make_unique<IpcLocalAutomation>(*host, rt);

  json request{{"action", "local_transfer_start"},
               {"profile", "p"},
               {"owner", jvq_common::Uuid::new_v4().to_string()},
               {"request_key", "k"}};
  request["spec"] = {{"program", "x"},
                     {"args", {"files", "upload"}},
                     {"cwd", tmp.path().string()},
                     {"timeout_ms", 20000}};
  auto started = json::parse(answer(request.dump()));
  ASSERT_TRUE(started.contains("id")) << started.dump();
  EXPECT_EQ(started["kind"], "transfer");
  const std::string id = started["id"].get<std::string>().substr(6);
  EXPECT_TRUE(quillon_testing::wait_until(
      [&] {
        auto jobs = job_store::list_job_records(transfer_store_dir("p"));
        return jobs && jobs->size() == 1 && (*jobs)[0].id == id &&
               (*jobs)[0].status == job_store::JobStatus::Succeeded;
      },
      std::chrono::seconds(20)));
}

}  // namespace
}  // namespace automation_host::testing
