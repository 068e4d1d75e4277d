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

#include <algorithm>
#include <fstream>
#include <sstream>

#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "jvq_common/base/uuid.hpp"
#include "testing/testing.hpp"

namespace automation_client {
namespace {

using nlohmann::json;
namespace stdfs = std::filesystem;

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
    // directory and runs until it is stopped; "resume" counts its runs in "resume.runs"
    // and is slow on its first run only, "stubborn" on every run.
    {
      std::ofstream w(app / "quillon-cli");
      w << "#!/bin/sh\n"
           "case \"$3\" in resume|stubborn) echo run >> \"$3.runs\" ;; esac\n"
           "if [ \"$3\" = slow ] || [ \"$3\" = stubborn ] ||\n"
           "   { [ \"$3\" = resume ] && [ \"$(wc -l < resume.runs)\" -eq 1 ]; }; then\n"
           "  echo $$ > \"$3.pid\"; exec sleep 120\n"
           "fi\n"
           "exit 0\n";
    }
    ASSERT_EQ(::chmod((app / "quillon-cli").c_str(), 0755), 0);
    if (root) {
      ASSERT_EQ(::chmod(tmp.path().c_str(), 0711), 0);
      for (const auto& d : {base, home, ipc_root, app})
        ASSERT_EQ(::chown(d.c_str(), user, user), 0) << d;
    }
    start_agent();
  }
  void TearDown() override { agent.reset(); }

  void start_agent() {
    const stdfs::path out = tmp.path() / "agent.out";
    stdfs::remove(out);
    agent = std::make_unique<quillon_testing::Child>(
        std::vector<std::string>{LOCAL_HOST_AGENT, "--ipc-root", ipc_root.string(), "--user",
                                 std::to_string(user), "--app-dir", app.string()},
        quillon_testing::Child::Options{env(), out, tmp.path() / "agent.err", {}, {}});
    ASSERT_TRUE(quillon_testing::wait_until([&] { return quillon_testing::read_file(out) == "ready\n"; },
                                            std::chrono::seconds(60)))
        << quillon_testing::read_file(tmp.path() / "agent.err");
  }
  // The host agent dies as a killed process does; its worker of `kind` lives on until it
  // is killed; returns its process ID.
  pid_t kill_agent(const std::string& kind) {
    const pid_t worker = worker_pid(kind);
    EXPECT_GT(worker, 0);
    agent->kill(SIGKILL);
    EXPECT_TRUE(agent->wait(std::chrono::seconds(30)));
    stdfs::remove(home / (kind + ".pid"));
    return worker;
  }
  // The process ID the worker of `kind` left, once it is there.
  pid_t worker_pid(const std::string& kind) {
    pid_t worker = 0;
    EXPECT_TRUE(quillon_testing::wait_until(
        [&] {
          std::istringstream in(quillon_testing::read_file(home / (kind + ".pid")));
          return static_cast<bool>(in >> worker) && worker > 0;
        },
        std::chrono::seconds(60)));
    return worker;
  }
  std::size_t worker_runs(const std::string& kind) {
    const std::string runs = quillon_testing::read_file(home / (kind + ".runs"));
    return static_cast<std::size_t>(std::count(runs.begin(), runs.end(), '\n'));
  }

  std::vector<std::string> env() const {
    return {"HOME=" + home.string(),
            std::string(automation_host::kAutomationHomeEnv) + "=" + (home / "automation").string(),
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
    std::string text = quillon_testing::read_file(out);
    if (text.ends_with('\n')) text.pop_back();
    return text;
  }
  json ok(const std::string& method, const json& params) {
    const std::string text = run(method, params);
    EXPECT_TRUE(text.starts_with("ok ")) << method << ": " << text;
    return text.starts_with("ok ") ? json::parse(text.substr(3)) : json();
  }
  // A transfer job the host starts (or the answer to its retry); its "local:" ID.
  std::string start(const std::string& kind) { return start_answer(kind).value("id", ""); }
  json start_request(const std::string& kind) const {
    json request{{"action", "local_transfer_start"},
                 {"profile", "p"},
                 {"owner", owner},
                 {"request_key", kind}};
    request["spec"] = {{"program", "x"},
                       {"args", {"files", "upload", kind}},
                       {"cwd", home.string()},
                       {"timeout_ms", 60000}};
    return request;
  }
  json start_answer(const std::string& kind) {
    const json started = ok("query", start_request(kind));
    EXPECT_EQ(started.value("kind", ""), "transfer") << started.dump();
    return started;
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
  const pid_t worker = worker_pid("slow");
  ASSERT_GT(worker, 0);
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

TEST_F(LocalHostProcess, ATransferWhoseHostDiedRunsAgainOnceWhenRetriedWithItsKey) {
  const std::string resumed = start("resume"), stubborn = start("stubborn");
  ASSERT_TRUE(ends_as(resumed, "running"));
  ASSERT_TRUE(ends_as(stubborn, "running"));
  const pid_t stubborn_worker = worker_pid("stubborn");
  ASSERT_GT(stubborn_worker, 0);
  const pid_t orphan = kill_agent("resume");
  ASSERT_GT(orphan, 0);
  ASSERT_EQ(::kill(stubborn_worker, SIGKILL), 0);
  stdfs::remove(home / "stubborn.pid");
  start_agent();

  // The new host settles what the dead one left before anyone asks: nothing shows running,
  // and nothing runs again unasked.
  const json listed = ok("jobs.list", json::object());
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  for (const json& job : listed) {
    EXPECT_EQ(job.value("status", ""), "unknown") << job.dump();
    EXPECT_EQ(job["error"], "executor restarted; retry with the same request key to resume")
        << job.dump();
  }
  EXPECT_EQ(worker_runs("resume"), 1u);

  // The retry queues the same job again; its worker starts once the one the dead host
  // left has ended, resumes and ends.
  const json retried = start_answer("resume");
  EXPECT_EQ(retried.value("id", ""), resumed) << retried.dump();
  EXPECT_FALSE(quillon_testing::wait_until([&] { return worker_runs("resume") > 1; },
                                           std::chrono::milliseconds(500)));
  EXPECT_EQ(status(resumed), "queued");
  ASSERT_EQ(::kill(orphan, SIGKILL), 0);
  EXPECT_TRUE(ends_as(resumed, "succeeded"));
  EXPECT_EQ(worker_runs("resume"), 2u);
  EXPECT_EQ(start("resume"), resumed);
  EXPECT_EQ(worker_runs("resume"), 2u);

  // Once only: a job whose rerun lost its host too stays unknown.
  EXPECT_EQ(start("stubborn"), stubborn);
  ASSERT_TRUE(ends_as(stubborn, "running"));
  ASSERT_EQ(::kill(kill_agent("stubborn"), SIGKILL), 0);
  start_agent();
  // (The host's answer carries the job's error, which the caller reports as the failure.)
  EXPECT_EQ(run("query", start_request("stubborn")),
            "error executor restarted; command was not rerun");
  const json job = ok("jobs.get", json{{"job_id", stubborn}})["job"];
  EXPECT_EQ(job.value("status", ""), "unknown") << job.dump();
  EXPECT_EQ(worker_runs("stubborn"), 2u);
}

}  // namespace
}  // namespace automation_client
