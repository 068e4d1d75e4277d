// The automation settings through the bridge, against a host agent serving the user's
// main IPC channel with the real automation host: its state comes back, a change shows
// to another IPC client of the user, and every failure is an answer with "error".
#include <gtest/gtest.h>

#include "automation_host/home.hpp"
#include "jvq_common/config/paths.hpp"
#include "loopback/probe_testing.hpp"
#include "testing/host_agent.hpp"

namespace app_core::identity {
namespace {

namespace loopback = core_standin::loopback;

using loopback::testing::LoopbackCore;
using nlohmann::json;
namespace stdfs = std::filesystem;

using quillon_testing::HostAgent;

bool ran_as_unprivileged_user() { return quillon_testing::ran_as_unprivileged_user({LOCAL_HOST_AGENT}); }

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
    return quillon_testing::host_agent_query(LOCAL_HOST_AGENT, ipc, request);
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
