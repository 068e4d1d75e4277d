#pragma once
// The user's host agent inside a test: the real automation host serving the user's main
// IPC channel on a thread of the test, and the rerun of a test as an unprivileged user
// when started as root (local automation is never root's). Header-only: its users link
// automation_host and ipc.
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "automation_host/ipc_automation.hpp"
#include "automation_host/local_automation.hpp"
#include "ipc/server.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/testing.hpp"

namespace quillon_testing {

// The user's host agent on its main channel (under the IPC root already set), on a
// thread of the test, stopped at the end. `app_dir` is where the host finds the app.
class HostAgent {
 public:
  explicit HostAgent(const std::filesystem::path& app_dir) {
    automation_host::AutomationHost::Parts parts;
    parts.executable_path = [app_dir]() -> jvq_common::Result<std::filesystem::path> {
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
    EXPECT_TRUE(
        wait_until([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(30)))
        << "the host agent does not listen at " << socket;
  }
  ~HostAgent() {
    io_.stop();
    thread_.join();
    pool_.join();
  }
  HostAgent(const HostAgent&) = delete;
  HostAgent& operator=(const HostAgent&) = delete;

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
// the test was so run (the caller then stops). `programs`: the others the test starts,
// made reachable for that user.
inline bool ran_as_unprivileged_user(std::initializer_list<std::filesystem::path> programs) {
  if (::geteuid() != 0) return false;
  if (!have_program("setpriv")) {
    ADD_FAILURE() << "run as root without setpriv to give it up";
    return true;
  }
  std::error_code ec;
  const auto self = executable_for_other_users(std::filesystem::read_symlink("/proc/self/exe", ec));
  for (const auto& p : programs) (void)executable_for_other_users(p);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto r = run_command(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self.string(),
       std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
      std::chrono::seconds(120));
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return true;
}

// What another client of the user gets for `request` on the channel under `ipc_root`: the
// host agent program `agent` run as such a client; null when it got no answer.
inline nlohmann::json host_agent_query(const std::filesystem::path& agent,
                                       const std::filesystem::path& ipc_root,
                                       const nlohmann::json& request) {
  auto r = run_command({executable_for_other_users(agent).string(), "--ipc-root", ipc_root.string(),
                        "--client", "query", "--params", request.dump()},
                       std::chrono::seconds(60));
  EXPECT_TRUE(r.out.starts_with("ok ")) << r.out;
  return r.out.starts_with("ok ") ? nlohmann::json::parse(r.out.substr(3)) : nlohmann::json();
}

}  // namespace quillon_testing
