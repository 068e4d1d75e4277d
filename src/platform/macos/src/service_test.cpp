#include "macos/service.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "ipc/privacy_mode.hpp"
#include "jvq_common/base/fs.hpp"
#include "testing/event.hpp"
#include "testing/files.hpp"
#include "testing/log_capture.hpp"
#include "testing/testing.hpp"

namespace {

using quillon_testing::TempDir;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using macos::testing::copy_program;
using macos::testing::slurp;

std::string service_binary() { return SERVICE_BINARY; }

// Everything the process logger wrote below `dir`.
std::string logs_below(const fs::path& dir) {
  std::string all;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) all += slurp(it->path());
  return all;
}

// Whether `pid` has a handler for `sig` installed.
bool catches_signal(pid_t pid, int sig) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("SigCgt:"))
      return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

struct Recorder {
  std::mutex mu;
  std::vector<std::string> events;
  quillon_testing::Changes added;
  void add(std::string e) {
    {
      std::lock_guard lk(mu);
      events.push_back(std::move(e));
    }
    added.notify();
  }
  std::vector<std::string> get() {
    std::lock_guard lk(mu);
    return events;
  }
  bool has(const std::string& e) {
    auto v = get();
    return std::find(v.begin(), v.end(), e) != v.end();
  }
  // Waits until `e` has been recorded.
  bool wait_for(const std::string& e) {
    return added.wait_for([&] { return has(e); });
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
    ASSERT_TRUE(rec.wait_for("update:corvella-auto-u"));
    if (root) {
      ASSERT_TRUE(rec.wait_for("wifi:quillon-wifi-la"));
    }
    auto ev = rec.get();
    ASSERT_GE(ev.size(), 3u);
    EXPECT_EQ(ev[0], "custom");
    EXPECT_EQ(ev[1], "logger");
    EXPECT_TRUE(rec.has("ipc"));
    EXPECT_EQ(rec.has("wifi:quillon-wifi-la"), root);
    EXPECT_EQ(logs.lines("libcorvella::platform::macos"),
              (std::vector<std::string>{
                  "Username: tester",
                  "Failed to start ipc_service: Address already in use (os error 48)"}));
  }
}

// The Close arm can only turn privacy mode off when the slot holds the Mac
// implementation by the time the server runs.
TEST(Service, ServiceModeRegistersThePrivacyModeBeforeServing) {
  Recorder rec;
  auto hooks = recording_hooks(rec, false);
  hooks.update_scheduler = {};  // no thread that outlives `rec`
  hooks.ipc_server = [&]() -> jvq_common::Result<void> {
    if (ipc::privacy_mode_creators().contains(ipc::kPrivacyModeImplMacos)) rec.add("registered");
    ipc::current_privacy_mode().with_current([&](ipc::PrivacyMode* p) {
      if (p && p->get_impl_key() == ipc::kPrivacyModeImplMacos) rec.add("slot");
    });
    return jvq_common::fail("stop");
  };
  EXPECT_EQ(macos::run_service({}, hooks), 0);
  EXPECT_TRUE(rec.has("registered"));
  EXPECT_TRUE(rec.has("slot"));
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
  EXPECT_TRUE(
      std::filesystem::exists(t.path() / "Library/LaunchAgents/com.ombrelt.Quillon_server.plist"));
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
  EXPECT_TRUE(std::filesystem::exists(t.path() /
                                      "Library/LaunchDaemons/com.ombrelt.Quillon_service.plist"));
  EXPECT_TRUE(
      std::filesystem::exists(t.path() / "Library/LaunchAgents/com.ombrelt.Quillon_server.plist"));
}

// The real service below a temporary system root: it serves `_service` to a client
// process (settings pushed, read back, stored; any other message closes the connection)
// and stops on SIGTERM.
TEST(ServiceBinary, ServesSettingsSyncOnItsChannelAndStops) {
  TempDir t;
  const fs::path root = t.path();
  const bool as_root = ::geteuid() == 0;
  // The channel admits the service's own executable or a sibling named like the app.
  const fs::path bin = root / "Applications/Quillon.app/Contents/MacOS";
  fs::create_directories(bin);
  copy_program(service_binary(), bin / "service");
  copy_program(MACOS_TEST_PEER, bin / "Quillon");
  fs::create_directories(root / "tmp");
  fs::create_directories(root / "dev");
  std::ofstream(root / "dev/console") << "";  // owned by this user: the console user
  if (as_root) {
    // A pause left behind by an earlier run is undone by the guard.
    fs::create_directories(root / "var/run");
    std::ofstream(root / "var/run/quillon_awdl_paused") << "awdl0\n";
    fs::create_directories(root / "sbin");
    std::ofstream(root / "sbin/ifconfig")
        << "#!/bin/sh\necho \"$@\" >> '" << (root / "ifconfig.calls").string()
        << "'\necho 'awdl0: flags=8943<UP,BROADCAST,RUNNING> mtu 1484'\n";
    fs::permissions(root / "sbin/ifconfig", fs::perms::owner_all);
  }

  quillon_testing::Child::Options o;
  o.env = {"QUILLON_SYSTEM_ROOT=" + root.string(), "HOME=" + (root / "home").string()};
  o.stderr_file = root / "service.err";
  quillon_testing::Child service({(bin / "service").string()}, o);
  const fs::path channel = root / "tmp/Quillon-service/ipc_service";
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] { return slurp(channel.string() + ".pid") == std::to_string(service.pid()); }, 10s))
      << slurp(root / "service.err");
  EXPECT_EQ(fs::status(channel.parent_path()).permissions() & fs::perms::mask,
            static_cast<fs::perms>(0711));

  const std::string marker = "m" + std::to_string(::getpid());
  quillon_testing::Child::Options co;
  co.env = {"MACOS_TEST_SOCKET_ROOT=" + (root / "tmp").string(), "MACOS_TEST_MARKER=" + marker};
  co.stdout_file = root / "client.out";
  quillon_testing::Child client({(bin / "Quillon").string(), "sync-client"}, co);
  auto st = client.wait(15s);
  ASSERT_TRUE(st);
  std::string out = slurp(root / "client.out");
  EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << out;
  EXPECT_TRUE(out.starts_with("STORED\nSYNCED e2e-device " + marker + "\nCLOSED ")) << out;
  EXPECT_TRUE(out.ends_with("\nREFUSED 60\n")) << out;
  EXPECT_TRUE(service.running());
  // The pushed settings are the service's own now, on disk too.
  EXPECT_TRUE(quillon_testing::wait_until([&] {
    return logs_below(root / "home").find(marker) != std::string::npos;
  })) << "settings not stored";

  if (as_root) {
    // A second instance finds the live one and gives up.
    quillon_testing::Child::Options o2 = o;
    o2.env[1] = "HOME=" + (root / "home2").string();
    quillon_testing::Child second({(bin / "service").string()}, o2);
    auto st2 = second.wait(15s);
    ASSERT_TRUE(st2);
    EXPECT_TRUE(WIFEXITED(*st2) && WEXITSTATUS(*st2) == 0);
    EXPECT_NE(logs_below(root / "home2").find("Failed to start ipc_service: "), std::string::npos);
    EXPECT_TRUE(service.running());

    ASSERT_TRUE(quillon_testing::wait_until([&] {
      return !fs::exists(root / "var/run/quillon_awdl_paused");
    })) << slurp(root / "service.err");
    EXPECT_EQ(slurp(root / "ifconfig.calls"), "awdl0 up\nawdl0\n");
    // Stopped through the guard: status 0.
    ASSERT_TRUE(
        quillon_testing::wait_until([&] { return catches_signal(service.pid(), SIGTERM); }));
    service.kill(SIGTERM);
    auto end = service.wait(10s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 0);
  } else {
    // Without the guard SIGTERM keeps its default action.
    service.kill(SIGTERM);
    auto end = service.wait(10s);
    ASSERT_TRUE(end);
    EXPECT_TRUE(WIFSIGNALED(*end) && WTERMSIG(*end) == SIGTERM);
  }
  std::string log = logs_below(root / "home/Library/Logs");
  EXPECT_NE(log.find("Username: "), std::string::npos) << log;
  EXPECT_NE(log.find("Rejected non-sync data on protected _service IPC channel: postfix=_service, "
                     "data_kind=Discriminant(12)"),
            std::string::npos)
      << log;
  if (as_root) {
    EXPECT_NE(log.find("[wifi-latency] AWDL restored; waiting for next session"), std::string::npos)
        << log;
  }
}
