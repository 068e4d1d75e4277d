// Local jobs against the user's host agent as a process of its own: the agent starts
// transfer jobs that its runner really runs (a stand-in worker), and a tool of the same
// user lists, reads, cancels and archives them. Run as root, both processes give up root
// for an unprivileged user first: local automation refuses root (and a peer of another
// user), which its own tests cover.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "jvq_common/base/uuid.hpp"
#include "testing/testing.hpp"
#include "vqk_automation/credentials.hpp"
#include "vqk_automation/home.hpp"

namespace vqk_automation {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LocalHostProcess : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? 65534 : ::geteuid();
  const stdfs::path base = tmp.path() / "user";
  const stdfs::path home = base / "home", ipc_root = base / "ipc", app = base / "app";
  const std::string owner = jvq_common::Uuid::new_v4().to_string();
  std::unique_ptr<quillon_testing::Child> agent;
  int runs = 0;

  void SetUp() override {
    for (const auto& d : {home, ipc_root, app}) stdfs::create_directories(d);
    // The stand-in transfer worker: "slow" leaves its process ID in its working
    // directory and runs until it is stopped.
    {
      std::ofstream w(app / "quillon-cli");
      w << "#!/bin/sh\nif [ \"$3\" = slow ]; then echo $$ > slow.pid; exec sleep 120; fi\nexit 0\n";
    }
    ASSERT_EQ(::chmod((app / "quillon-cli").c_str(), 0755), 0);
    if (root) {
      ASSERT_EQ(::chmod(tmp.path().c_str(), 0711), 0);
      for (const auto& d : {base, home, ipc_root, app})
        ASSERT_EQ(::chown(d.c_str(), user, user), 0) << d;
    }
    agent = std::make_unique<quillon_testing::Child>(
        std::vector<std::string>{LOCAL_HOST_AGENT, "--ipc-root", ipc_root.string(), "--user",
                                 std::to_string(user), "--app-dir", app.string()},
        quillon_testing::Child::Options{
            env(), tmp.path() / "agent.out", tmp.path() / "agent.err", {}, {}});
    ASSERT_TRUE(quillon_testing::wait_until(
        [&] { return slurp(tmp.path() / "agent.out") == "ready\n"; }, std::chrono::seconds(60)))
        << slurp(tmp.path() / "agent.err");
  }
  void TearDown() override { agent.reset(); }

  std::vector<std::string> env() const {
    return {"HOME=" + home.string(),
            std::string(kAutomationHomeEnv) + "=" + (home / "automation").string(),
            std::string(kAutomationProfileEnv) + "=p"};
  }
  // One operation by a tool of the user: "ok <JSON>" or "error <message>".
  std::string run(const std::string& method, const json& params) {
    const stdfs::path out = tmp.path() / ("client-" + std::to_string(++runs) + ".out");
    std::vector<std::string> argv{
        LOCAL_HOST_AGENT,    "--ipc-root", ipc_root.string(), "--client",    method,
        "--owner",           owner,        "--params",        params.dump(), "--user",
        std::to_string(user)};
    quillon_testing::Child c(argv, quillon_testing::Child::Options{env(), out, {}, {}, {}});
    if (!c.wait(std::chrono::seconds(60))) return "client did not finish";
    std::string text = slurp(out);
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }
  json ok(const std::string& method, const json& params) {
    const std::string text = run(method, params);
    EXPECT_TRUE(text.starts_with("ok ")) << method << ": " << text;
    return text.starts_with("ok ") ? json::parse(text.substr(3)) : json();
  }
  // A transfer job the host starts; its "local:" ID.
  std::string start(const std::string& kind) {
    json request{{"action", "local_transfer_start"},
                 {"profile", "p"},
                 {"owner", owner},
                 {"request_key", kind}};
    request["spec"] = {{"program", "x"},
                       {"args", {"files", "upload", kind}},
                       {"cwd", home.string()},
                       {"timeout_ms", 60000}};
    const json started = ok("query", request);
    EXPECT_EQ(started.value("kind", ""), "transfer") << started.dump();
    return started.value("id", "");
  }
  std::string status(const std::string& id) {
    return ok("jobs.get", json{{"job_id", id}})["job"].value("status", "");
  }
  bool ends_as(const std::string& id, const std::string& wanted) {
    return quillon_testing::wait_until([&] { return status(id) == wanted; },
                                       std::chrono::seconds(60), std::chrono::milliseconds(200));
  }
};

TEST_F(LocalHostProcess, ReadsCancelsAndArchivesTheJobsTheHostRuns) {
  const std::string quick = start("quick"), slow = start("slow");
  ASSERT_TRUE(quick.starts_with("local:")) << quick;
  ASSERT_TRUE(slow.starts_with("local:")) << slow;
  EXPECT_TRUE(ends_as(quick, "succeeded"));
  const json list = ok("jobs.list", json::object());
  ASSERT_EQ(list.size(), 2u) << list.dump();
  // The host refuses to archive a job its runner is running; the job runs on untouched.
  ASSERT_TRUE(ends_as(slow, "running"));
  pid_t worker = 0;
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] {
        std::istringstream in(slurp(home / "slow.pid"));
        return static_cast<bool>(in >> worker) && worker > 0;
      },
      std::chrono::seconds(60)));
  EXPECT_EQ(run("jobs.archive", json{{"job_id", slow}}),
            "error cancel running jobs before archiving");
  EXPECT_EQ(status(slow), "running");
  EXPECT_EQ(::kill(worker, 0), 0) << "the worker was stopped";
  ASSERT_EQ(ok("jobs.list", json::object()).size(), 2u);
  EXPECT_EQ(ok("jobs.cancel", json{{"job_id", slow}}), (json{{"accepted", true}}));
  EXPECT_TRUE(ends_as(slow, "cancelled"));
  EXPECT_TRUE(quillon_testing::wait_until([&] { return ::kill(worker, 0) != 0; },
                                          std::chrono::seconds(30)));
  // A finished job is archived by the host: its files go, the list forgets it.
  EXPECT_EQ(ok("jobs.archive", json{{"job_id", quick}}), (json{{"archived", true}}));
  const std::string gone = run("jobs.get", json{{"job_id", quick}});
  EXPECT_TRUE(gone.starts_with("error open ") && gone.ends_with(": No such file or directory"))
      << gone;
  ASSERT_EQ(ok("jobs.list", json::object()).size(), 1u);
  // Once cancelled, the job that ran is archived too.
  EXPECT_EQ(ok("jobs.archive", json{{"job_id", slow}}), (json{{"archived", true}}));
  EXPECT_EQ(ok("jobs.list", json::object()), json::array());
}

}  // namespace
}  // namespace vqk_automation
