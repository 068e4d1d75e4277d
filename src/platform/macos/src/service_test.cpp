#include "macos/service.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>

#include <mutex>

#include "jvq_common/fs.hpp"
#include "testing/log_capture.hpp"
#include "testing/testing.hpp"

namespace {

using quillon_testing::TempDir;

std::string service_binary() { return std::string(QUILLON_BINARY_DIR) + "/src/platform/macos/service"; }

struct Recorder {
  std::mutex mu;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lk(mu);
    events.push_back(std::move(e));
  }
  std::vector<std::string> get() {
    std::lock_guard lk(mu);
    return events;
  }
  bool has(const std::string& e) {
    auto v = get();
    return std::find(v.begin(), v.end(), e) != v.end();
  }
};

std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

macos::ServiceHooks recording_hooks(Recorder& rec, bool root) {
  macos::ServiceHooks h;
  h.load_custom_client = [&] { rec.add("custom"); };
  h.init_logger = [&] { rec.add("logger"); };
  h.wifi_latency_guard = [&] { rec.add("wifi:" + thread_name()); };
  h.update_scheduler = [&] { rec.add("update:" + thread_name()); };
  h.ipc_server = [&]() -> jvq_common::Result<void> {
    rec.add("ipc");
    return jvq_common::fail("Address already in use (os error 48)");
  };
  h.is_root = [root] { return root; };
  h.current_username = [] { return std::string("tester"); };
  return h;
}

}  // namespace

TEST(Service, StartOrderThreadsAndIpcFailure) {
  for (bool root : {true, false}) {
    SCOPED_TRACE(root ? "root" : "user");
    Recorder rec;
    macos::testing::LogCapture logs;
    EXPECT_EQ(macos::run_service({"--serve", "--write-plists"}, recording_hooks(rec, root)), 0);
    ASSERT_TRUE(quillon_testing::wait_until([&] { return rec.has("update:corvella-auto-u"); }));
    if (root) {
      ASSERT_TRUE(quillon_testing::wait_until([&] { return rec.has("wifi:quillon-wifi-la"); }));
    }
    auto ev = rec.get();
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0], "custom");
    EXPECT_EQ(ev[1], "logger");
    EXPECT_TRUE(rec.has("ipc"));
    EXPECT_EQ(rec.has("wifi:quillon-wifi-la"), root);
    EXPECT_EQ(logs.lines("libcorvella::platform::macos"),
              (std::vector<std::string>{"Username: tester",
                                        "Failed to start ipc_service: Address already in use (os error 48)"}));
  }
}

TEST(Service, WritePlistsModeRunsNothingElse) {
  TempDir t;
  Recorder rec;
  auto hooks = recording_hooks(rec, true);
  hooks.plist_settings = [&] {
    macos::PlistSettings s;
    s.paths = macos::SystemPaths::under_root(t.path());
    return s;
  };
  std::filesystem::create_directories(t.path() / "Library/LaunchDaemons");
  std::filesystem::create_directories(t.path() / "Library/LaunchAgents");
  EXPECT_EQ(macos::run_service({"--write-plists", "extra"}, hooks), 0);
  EXPECT_TRUE(rec.get().empty());
  EXPECT_TRUE(std::filesystem::exists(t.path() / "Library/LaunchAgents/com.ombrelt.Quillon_server.plist"));
}

TEST(ServiceBinary, WritePlistsIntoSystemRoot) {
  TempDir t;
  std::vector<std::string> env{std::string("QUILLON_SYSTEM_ROOT=") + t.path().string()};
  auto err = t.path() / "stderr";

  // Without the launchd directories: exit status 1 and the reason on standard error.
  quillon_testing::Child::Options opts;
  opts.env = env;
  opts.stderr_file = err;
  quillon_testing::Child fail({service_binary(), "--write-plists"}, opts);
  auto st = fail.wait(std::chrono::seconds(10));
  ASSERT_TRUE(st && WIFEXITED(*st));
  EXPECT_EQ(WEXITSTATUS(*st), 1);
  auto msg = *jvq_common::fs::read_file(err);
  EXPECT_EQ(msg.rfind("Failed to write plists: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("No such file or directory\n"), std::string::npos) << msg;

  std::filesystem::create_directories(t.path() / "Library/LaunchDaemons");
  std::filesystem::create_directories(t.path() / "Library/LaunchAgents");
  quillon_testing::Child ok({service_binary(), "--write-plists"}, opts);
  st = ok.wait(std::chrono::seconds(10));
  ASSERT_TRUE(st && WIFEXITED(*st));
  EXPECT_EQ(WEXITSTATUS(*st), 0);
  EXPECT_TRUE(std::filesystem::exists(t.path() / "Library/LaunchDaemons/com.ombrelt.Quillon_service.plist"));
  EXPECT_TRUE(std::filesystem::exists(t.path() / "Library/LaunchAgents/com.ombrelt.Quillon_server.plist"));
}
