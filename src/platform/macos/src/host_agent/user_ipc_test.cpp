// The service asks a real host-agent process over its user's main channel.
#include "macos/user_ipc.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "jvq_common/config/paths.hpp"
#include "testing/files.hpp"
#include "testing/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using macos::testing::copy_program;
using macos::testing::slurp;

struct AgentRig {
  quillon_testing::TempDir tmp;
  fs::path socket_root = tmp.path() / "tmp";
  fs::path apps = tmp.path() / "Applications";
  std::uint32_t me = ::geteuid();
  std::unique_ptr<quillon_testing::Child> agent;

  AgentRig() {
    fs::create_directories(socket_root);
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root(socket_root.string()));
  }
  ~AgentRig() { (void)jvq_common::config::set_ipc_socket_root("/tmp"); }

  fs::path user_dir(std::uint32_t uid) const {
    return socket_root / ("Quillon-" + std::to_string(uid));
  }

  // Runs the host agent stand-in from `exe` (`mode`: its arguments); ready once its
  // pid file names it. A running one is stopped first.
  void start_agent(const fs::path& exe, std::vector<std::string> mode = {"agent"}) {
    if (agent) {
      agent->kill(SIGKILL);
      (void)agent->wait(10s);
      agent.reset();
    }
    copy_program(MACOS_TEST_PEER, exe);
    quillon_testing::Child::Options o;
    o.env = {"MACOS_TEST_SOCKET_ROOT=" + socket_root.string(),
             "HOME=" + (tmp.path() / "home").string()};
    o.stderr_file = tmp.path() / "agent.log";
    mode.insert(mode.begin(), exe.string());
    agent = std::make_unique<quillon_testing::Child>(mode, o);
    fs::path pid_file = user_dir(me) / "ipc.pid";
    ASSERT_TRUE(quillon_testing::wait_until(
        [&] { return slurp(pid_file) == std::to_string(agent->pid()); }, 10s))
        << slurp(tmp.path() / "agent.log");
  }
};

}  // namespace

TEST(UserIpc, AgentIsAskedOnlyWhenItIsTheUsersCopyOfTheApp) {
  AgentRig r;
  r.start_agent(macos::app_executable(r.apps, "Quillon"));

  macos::IpcHostAgents agents(r.apps);
  auto idle = agents.has_no_active_conns(r.me);
  ASSERT_TRUE(idle) << idle.error().message;
  EXPECT_TRUE(*idle);
  auto wifi = agents.wifi_session_state(r.me);
  ASSERT_TRUE(wifi) << wifi.error().message;
  EXPECT_EQ(*wifi, "off");  // the agent's "vqk-wifi-low-latency" is not on

  // The right file reached through a symbolic link counts.
  fs::create_directory_symlink(r.apps, r.tmp.path() / "Linked");
  EXPECT_TRUE(
      macos::IpcHostAgents(r.tmp.path() / "Linked").has_no_active_conns(r.me).value_or(false));

  const std::string rejected = "Rejected user IPC peer for uid ";
  struct Row {
    const char* name;
    fs::path apps;
    std::uint32_t uid;
    std::string error;
  } rows[] = {
      // Another copy of the same program is another file.
      {"expected executable is another file", r.tmp.path() / "Other", r.me,
       rejected + std::to_string(r.me)},
      {"expected executable missing", r.tmp.path() / "None", r.me, rejected + std::to_string(r.me)},
      // The channel of user 4321 leads to an agent that runs as someone else.
      {"peer runs as another user", r.apps, 4321, rejected + "4321"},
  };
  copy_program(MACOS_TEST_PEER, macos::app_executable(r.tmp.path() / "Other", "Quillon"));
  fs::create_directory_symlink(r.user_dir(r.me), r.user_dir(4321));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    macos::IpcHostAgents a(row.apps);
    auto busy = a.has_no_active_conns(row.uid);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message, row.error);
    auto state = a.wifi_session_state(row.uid);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().message, row.error);
  }

  // Nobody listening: the connect error itself.
  auto none = agents.has_no_active_conns(r.me + 1);
  ASSERT_FALSE(none);
  EXPECT_FALSE(none.error().message.starts_with(rejected)) << none.error().message;
  EXPECT_TRUE(r.agent->running());
}

// Only the answer HasNoActiveConns with true counts as idle: the same message without a
// value, with false, another message, no answer or a closed connection is busy.
TEST(UserIpc, OnlyAnIdleAnswerCountsAsIdle) {
  AgentRig r;
  const struct {
    const char* answer;
    bool idle;
  } rows[] = {{"idle", true},   {"no-value", false}, {"busy", false},
              {"other", false}, {"silent", false},   {"close", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answer);
    r.start_agent(macos::app_executable(r.apps, "Quillon"), {"agent-answer", row.answer});
    auto idle = macos::IpcHostAgents(r.apps).has_no_active_conns(r.me);
    EXPECT_EQ(idle.value_or(false), row.idle) << (idle ? "answered" : idle.error().message);
    EXPECT_TRUE(r.agent->running()) << slurp(r.tmp.path() / "agent.log");
  }
}
