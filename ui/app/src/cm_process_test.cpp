// The connection-manager process (quillon-app --cm) with host sessions on its channel:
// without clients it ends by itself at the 13th empty tick, the last client's leaving ends
// it, it keeps no settings file, started hidden it maps no window, and on a virtual display
// the window manager's close asks as the tab bar's close does, then disconnects every
// session before the process ends with 0.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "cm_session/cm_session_double.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/testing.hpp"

namespace {

const char* kShippedApp = QUILLON_APP;
const char* kApp = QUILLON_APP_TEST_HOST;

ipc::LoginNotice notice(std::int32_t id, bool authorized) {
  ipc::LoginNotice n;
  n.id = id;
  n.peer_id = std::to_string(100000000 + id);
  n.name = "peer " + std::to_string(id);
  n.authorized = authorized;
  n.keyboard = n.clipboard = true;
  return n;
}

// A --cm process below a directory of its own, its sockets below the system root.
struct CmProcess {
  quillon_testing::TempDir dir;
  std::filesystem::path home = dir.path() / "home", root = dir.path() / "root";
  std::unique_ptr<quillon_testing::Child> child;
  std::chrono::steady_clock::time_point started;

  explicit CmProcess(const char* app, bool offscreen, const std::string& scenario = {}) {
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(root / "tmp");
    quillon_testing::Child::Options opts;
    opts.env = {"HOME=" + home.string(), "QUILLON_SYSTEM_ROOT=" + root.string(),
                "QUILLON_AUTOMATION_HOME=" + (dir.path() / "automation").string()};
    if (offscreen) opts.env.push_back("QT_QPA_PLATFORM=offscreen");
    if (!scenario.empty()) {
      std::ofstream(dir.path() / "scenario.json") << scenario;
      opts.env.push_back("QUILLON_STANDIN_SCENARIO=" + (dir.path() / "scenario.json").string());
    }
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root((root / "tmp").string()));
    started = std::chrono::steady_clock::now();
    child = std::make_unique<quillon_testing::Child>(std::vector<std::string>{app, "--cm"}, opts);
  }
  ~CmProcess() {
    if (child && child->running()) child->kill(SIGTERM);
    if (child) (void)child->wait(std::chrono::seconds(30));
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }
  // A session on the process's channel, once it serves one (bounded).
  std::unique_ptr<quillon_testing::CmSessionDouble> session() {
    std::unique_ptr<quillon_testing::CmSessionDouble> s;
    quillon_testing::wait_until(
        [&] {
          try {
            s = std::make_unique<quillon_testing::CmSessionDouble>(std::chrono::milliseconds(500));
          } catch (const std::exception&) {
          }
          return s != nullptr;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    return s;
  }
  std::optional<int> exit_code(std::chrono::seconds limit) {
    auto status = child->wait(limit);
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return WEXITSTATUS(*status);
  }
  // Files it keeps below HOME besides its log.
  std::vector<std::string> settings_files() const {
    std::vector<std::string> files;
    const auto logs = home / "Library/Logs";
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
      if (e.is_regular_file() && !e.path().string().starts_with(logs.string() + "/")) files.push_back(e.path());
    return files;
  }
  // Its log, for a failure's message.
  std::string log() const {
    std::ifstream in(home / "Library/Logs/Quillon/cm/quillon-app_rCURRENT.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The process's visible windows (xdotool), one id a line.
  std::string windows() const {
    return quillon_testing::run_command(
               {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(child->pid())},
               std::chrono::seconds(10))
        .out;
  }
};

bool on_x_display() { return std::getenv("DISPLAY") && quillon_testing::have_program("xdotool"); }

TEST(CmProcess, WithoutClientsItEndsWithZeroAtTheThirteenthEmptyTick) {
  CmProcess p(kShippedApp, true);
  auto code = p.exit_code(std::chrono::seconds(90));
  const auto elapsed = std::chrono::steady_clock::now() - p.started;
  ASSERT_EQ(code, 0);
  // Thirteen ticks: the first at once, then one each 500 ms.
  EXPECT_GE(elapsed, std::chrono::milliseconds(5500));
  EXPECT_EQ(p.settings_files(), std::vector<std::string>{});
}

TEST(CmProcess, TheLastClientLeavingEndsItWithZero) {
  CmProcess p(kShippedApp, true);
  auto s = p.session();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->send(ipc::Data{ipc::data::Login{notice(3, false)}}));
  s->close();
  EXPECT_EQ(p.exit_code(std::chrono::seconds(60)), 0);
  EXPECT_EQ(p.settings_files(), std::vector<std::string>{});
}

TEST(CmOnDisplay, StartedHiddenItMapsNoWindow) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  CmProcess p(kApp, false, R"({"flags": {"hide_cm": true}})");
  auto s = p.session();
  ASSERT_TRUE(s);
  // Served and running, and not shown, before and after a client came.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(p.windows(), "");
  ASSERT_TRUE(s->send(ipc::Data{ipc::data::Login{notice(4, false)}}));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(p.child->running());
  EXPECT_EQ(p.windows(), "");
}

TEST(CmOnDisplay, TheWindowManagersCloseAsksThenDisconnectsEverySession) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  CmProcess p(kShippedApp, false);
  auto a = p.session();
  ASSERT_TRUE(a);
  quillon_testing::CmSessionDouble b;
  // Requests: an accepted connection would minimise the window after 3 s.
  ASSERT_TRUE(a->send(ipc::Data{ipc::data::Login{notice(5, false)}}));
  ASSERT_TRUE(b.send(ipc::Data{ipc::data::Login{notice(6, false)}}));
  std::string window;
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] {
        window = p.windows();
        return !window.empty();
      },
      std::chrono::seconds(30), std::chrono::milliseconds(100)));
  window = window.substr(0, window.find('\n'));
  // Both tabs are there before the close is asked for.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(quillon_testing::run_command({"xdotool", "windowactivate", "--sync", window}).exit_code, 0);
  ASSERT_EQ(quillon_testing::run_command({"xdotool", "key", "--window", window, "alt+F4"}).exit_code, 0);
  // The question is open: nothing is closed yet.
  EXPECT_FALSE(a->wait_for("Close", std::chrono::seconds(2)));
  if (const char* shots = std::getenv("QUILLON_UI_SCREENSHOTS")) {
    std::filesystem::create_directories(std::filesystem::path(shots) / "cm");
    (void)quillon_testing::run_command(
        {"import", "-window", "root", (std::filesystem::path(shots) / "cm" / "xvfb-close-question.png").string()});
  }
  EXPECT_TRUE(p.child->running());
  ASSERT_EQ(quillon_testing::run_command({"xdotool", "key", "--window", window, "Return"}).exit_code, 0);
  EXPECT_TRUE(a->wait_for("Close", std::chrono::seconds(20))) << p.log();
  EXPECT_TRUE(b.wait_for("Close", std::chrono::seconds(20)));
  EXPECT_EQ(p.exit_code(std::chrono::seconds(60)), 0);
}

}  // namespace
