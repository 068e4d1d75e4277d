// The automation settings through the bridge, against a host agent serving the user's
// main IPC channel with the real automation host: its state comes back, a change shows
// to another IPC client of the user, and every failure is an answer with "error".
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <thread>

#include "automation_host/home.hpp"
#include "automation_host/ipc_automation.hpp"
#include "automation_host/local_automation.hpp"
#include "ipc/server.hpp"
#include "jvq_common/config/paths.hpp"
#include "loopback/probe_testing.hpp"

namespace app_core::identity {
namespace {

namespace loopback = core_standin::loopback;

using loopback::testing::LoopbackCore;
using nlohmann::json;
namespace stdfs = std::filesystem;

// The user's host agent on its main channel, on a thread of the test, stopped at the end.
class HostAgent {
 public:
  explicit HostAgent(const stdfs::path& app_dir) {
    automation_host::AutomationHost::Parts parts;
    parts.executable_path = [app_dir]() -> jvq_common::Result<stdfs::path> {
      return app_dir / "quillon-app";
    };
    host_ = std::make_unique<automation_host::AutomationHost>(std::move(parts));
    automation_ = std::make_unique<automation_host::IpcLocalAutomation>(*host_, runtime_);
    ctx_.automation = automation_.get();
    ctx_.blocking_pool = &pool_;
    boost::asio::co_spawn(io_, ipc::accept_ipc_peers("", ctx_, {}),
                          [](std::exception_ptr, jvq_common::Error) {});
    thread_ = std::thread([this] { io_.run(); });
    const std::string socket = jvq_common::config::ipc_path("");
    EXPECT_TRUE(quillon_testing::wait_until([&] { return stdfs::exists(socket); },
                                            std::chrono::seconds(30)))
        << "the host agent does not listen at " << socket;
  }
  ~HostAgent() {
    io_.stop();
    thread_.join();
    pool_.join();
  }

 private:
  jvq_common::Runtime runtime_;
  std::unique_ptr<automation_host::AutomationHost> host_;
  std::unique_ptr<automation_host::IpcLocalAutomation> automation_;
  boost::asio::thread_pool pool_{2};
  ipc::HandlerContext ctx_;
  boost::asio::io_context io_{1};
  std::thread thread_;
};

// Local automation is the logged-in user's, never root's: run as root, a test runs
// again in a process of an unprivileged user, and passes when that run passes. True when
// the test was so run (the caller then stops).
bool ran_as_unprivileged_user() {
  if (::geteuid() != 0) return false;
  if (!quillon_testing::have_program("setpriv")) {
    ADD_FAILURE() << "run as root without setpriv to give it up";
    return true;
  }
  std::error_code ec;
  // Both programs that user runs, where it can reach them.
  const auto self =
      quillon_testing::executable_for_other_users(stdfs::read_symlink("/proc/self/exe", ec));
  (void)quillon_testing::executable_for_other_users(LOCAL_HOST_AGENT);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto r = quillon_testing::run_command(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self.string(),
       std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
      std::chrono::seconds(120));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return true;
}

struct AutomationCore {
  AutomationCore() {
    for (const auto& d : {ipc, automation_home}) stdfs::create_directories(d);
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root(ipc.string()));
  }
  json control(const json& request) { return control_text(request.dump()); }
  json control_text(const std::string& request) {
    auto f = impl.mainAutomationControl(QString::fromStdString(request));
    EXPECT_TRUE(bridge::testing::process_until([&] { return f.isFinished(); }));
    return json::parse(f.result().toStdString());
  }
  // What another client of the user gets for the same request on the channel.
  json other_client(const json& request) {
    auto r = quillon_testing::run_command(
        {quillon_testing::executable_for_other_users(LOCAL_HOST_AGENT).string(), "--ipc-root",
         ipc.string(), "--client", "query", "--params", request.dump()},
        std::chrono::seconds(60));
    EXPECT_TRUE(r.out.starts_with("ok ")) << r.out;
    return r.out.starts_with("ok ") ? json::parse(r.out.substr(3)) : json();
  }

  LoopbackCore lc{"{}"};
  quillon_testing::TempDir tmp;
  const stdfs::path ipc = tmp.path() / "ipc", automation_home = lc.home.path() / "automation";
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            automation_home.string()};
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl{window};
};

TEST(AutomationControl, StateAndEnableAnswerTheHostsStateWhichAnotherClientSees) {
  if (ran_as_unprivileged_user()) return;
  AutomationCore c;
  HostAgent agent(c.tmp.path());
  auto state = c.control({{"action", "state"}});
  ASSERT_TRUE(state.contains("enabled")) << state;
  EXPECT_EQ(state["enabled"], false);
  EXPECT_TRUE(state["pending"].is_array()) << state;

  auto enabled = c.control({{"action", "enable"}, {"enabled", true}});
  EXPECT_EQ(enabled["enabled"], true) << enabled;
  EXPECT_EQ(c.control({{"action", "state"}})["enabled"], true);
  EXPECT_EQ(c.other_client({{"action", "state"}})["enabled"], true);

  EXPECT_EQ(c.control({{"action", "enable"}, {"enabled", false}})["enabled"], false);
  EXPECT_EQ(c.other_client({{"action", "state"}})["enabled"], false);
  // The host's refusal comes back as the answer's "error".
  auto refused = c.control({{"action", "no_such_action"}});
  EXPECT_TRUE(refused["error"].is_string()) << refused;
}

TEST(AutomationControl, EveryFailureIsAnAnswerWithError) {
  if (ran_as_unprivileged_user()) return;
  AutomationCore c;
  // No host agent: the channel cannot be reached.
  auto absent = c.control({{"action", "state"}});
  EXPECT_EQ(absent["error"], "Quillon background user process is unavailable") << absent;
  HostAgent agent(c.tmp.path());
  for (const char* bad : {"", "not json", "[1,2]", "\"state\""})
    EXPECT_TRUE(c.control_text(bad)["error"].is_string()) << bad;
}

}  // namespace
}  // namespace app_core::identity
