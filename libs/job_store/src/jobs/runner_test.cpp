/*
 * These tests run real shell commands through the job runner and compare the recorded status, exit
 * code, error and timestamps with what each command did. A test submits a job, waits for a state,
 * then checks the record together with traces left outside it: process ids that scripts write to a
 * file, marker files and stored output. Tests that race against a limit or a cancellation first
 * wait for proof that the command got far enough.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "job_store/job_store.hpp"
#include "jobs/test_support.hpp"

namespace job_store {
namespace {

using namespace std::chrono_literals;
using quillon_testing::wait_exited;
using quillon_testing::wait_until;

class Runner : public testing::StoreFixture {
 protected:
  // The pids a script wrote into a file, one per line.
  std::vector<pid_t> pids_in(const std::string& name) {
    // A file that does not exist yet gives an empty list, so callers can poll this until the
    // script has written all its ids.
    std::vector<pid_t> out;
    std::ifstream in(tmp.path() / name);
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }
  // The helper returns void because a fatal assertion needs that; on failure it leaves only the
  // helper, and the test body goes on.
  void cancel(const std::string& id) { ASSERT_TRUE(request_job_cancel(dir(), id)); }
};

// A normal exit keeps its code, so "exit 3" gives 3, while death by a signal leaves the code
// empty. A command that cannot be spawned takes the runner's error path, which records Failed with
// a fixed text.
TEST_F(Runner, MapsHowTheCommandEnded) {
  struct Case {
    CommandSpec command;
    JobStatus status;
    std::optional<std::int32_t> exit_code;
    std::optional<std::string> error;
  } cases[] = {
      {sh("exit 0"), JobStatus::Succeeded, 0, std::nullopt},
      {sh("exit 3"), JobStatus::Failed, 3, std::nullopt},
      {sh("kill -9 $$"), JobStatus::Failed, std::nullopt, std::nullopt},
      {command({"/nonexistent/program"}), JobStatus::Failed, std::nullopt,
       "could not start command"},
      {command({"no-such-program-on-path"}), JobStatus::Failed, std::nullopt,
       "could not start command"},
  };
  std::vector<std::string> ids;
  for (auto& c : cases) ids.push_back(submit(c.command).id);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    JobInfo j = wait_final(ids[i]);
    EXPECT_EQ(j.status, cases[i].status) << i;
    EXPECT_EQ(j.exit_code, cases[i].exit_code) << i;
    EXPECT_EQ(j.error, cases[i].error) << i;
    EXPECT_TRUE(j.started_ms && j.ended_ms) << i;  // "running" was recorded before the start
  }
}

TEST_F(Runner, CommandGetsItsArgumentsEnvironmentAndDirectory) {
  // The argument holds a space, a semicolon and a command substitution: it arrives unchanged only
  // if no extra shell parses it on the way.
  CommandSpec s = command({"/bin/sh", "-c",
                           "printf '%s|%s|%s|' \"$1\" \"$JOB_VAR\" \"$(pwd)\"; ls /proc/self/fd",
                           "sh", "a b;$(x)"});
  s.env["JOB_VAR"] = "v=1";
  std::string id = submit(s).id;
  ASSERT_EQ(wait_final(id).status, JobStatus::Succeeded);
  // The stored output is complete here, since the runner records Succeeded only after both output
  // copiers have finished.
  auto out = *jvq_common::fs::read_file(dir() / (id + ".stdout"));
  EXPECT_EQ(out.substr(0, out.find('|', out.find('|', out.find('|') + 1) + 1) + 1),
            "a b;$(x)|v=1|" + tmp.path().string() + "|");
  // Only the three standard descriptors (and the one ls opens) reach the command.
  std::string fds = out.substr(out.rfind('|') + 1);
  // A leaked descriptor would lengthen the list: with 3 already taken, ls would open its directory
  // as 4.
  EXPECT_EQ(fds, "0\n1\n2\n3\n");
}

// The shell waits for its child, so the 300 ms limit passes before the leader exits. The kill then
// overrides the mapped exit status, which leaves the exit code empty.
TEST_F(Runner, TimeOutKillsTheWholeProcessGroup) {
  std::string id = submit(sh("echo $$ > pids; sleep 30 & echo $! >> pids; wait", 300)).id;
  JobInfo j = wait_final(id, 10s);
  EXPECT_EQ(j.status, JobStatus::TimedOut);
  EXPECT_FALSE(j.exit_code);
  EXPECT_FALSE(j.error);
  auto pids = pids_in("pids");
  // Without this check an empty list would let the loop below pass with nothing tested.
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t p : pids) EXPECT_TRUE(wait_exited(p, 5s)) << p;
}

// The background sleep inherits both output pipes, so the copiers see no end of file after the
// shell exits, and the runner gives up when its one-second drain timer fires.
TEST_F(Runner, InheritedPipeFailsTheJobAfterOneSecond) {
  std::string id = submit(sh("sleep 20 & echo $! > pids; exit 0")).id;
  auto start = std::chrono::steady_clock::now();
  JobInfo j = wait_final(id, 10s);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(j.status, JobStatus::Failed);
  EXPECT_EQ(j.error, "command exited but an inherited output pipe is still open");
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 5s);
  auto pids = pids_in("pids");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_FALSE(wait_exited(pids[0], 0ms));  // left running after a normal exit
  ::kill(pids[0], SIGKILL);
}

// The leader exits at about 500 ms and the drain would last until about 1500 ms, so the limit at
// 1000 ms falls inside it. That late stop kills the group and turns a zero exit into TimedOut.
TEST_F(Runner, TimeOutAfterTheLeaderExitedKillsWhatHoldsItsPipes) {
  // The shell exits halfway to the limit; its background child keeps the output open past it.
  std::string id = submit(sh("sleep 30 & echo $! > pids; sleep 0.5; exit 0", 1000)).id;
  JobInfo j = wait_final(id, 10s);
  EXPECT_EQ(j.status, JobStatus::TimedOut);
  EXPECT_FALSE(j.exit_code);
  EXPECT_FALSE(j.error);
  auto pids = pids_in("pids");
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(wait_exited(pids[0], 5s)) << pids[0];
}

TEST_F(Runner, FailuresToStoreOutputOrStateAreRecorded) {
  // Output that cannot be stored fails the job with the storage error.
  std::string blocked = submit(sh("until [ -e go ]; do sleep 0.01; done; echo out")).id;
  // The script holds back its output until "go" exists, which leaves time to put a directory where
  // the output file belongs.
  std::filesystem::create_directory(dir() / (blocked + ".stdout"));
  std::ofstream(tmp.path() / "go").put('x');
  JobInfo b = wait_final(blocked);
  EXPECT_EQ(b.status, JobStatus::Failed);
  ASSERT_TRUE(b.error);
  EXPECT_NE(b.error->find(blocked + ".stdout"), std::string::npos) << *b.error;

  // A final state that cannot be written is kept in memory as unknown, with both reasons.
  std::string unwritable = submit(sh("sleep 30")).id;
  // Running has to be on record first, so that the obstacle below meets the final write and not an
  // earlier one.
  wait_status(unwritable, JobStatus::Running);
  auto record = dir() / (unwritable + ".json");
  std::filesystem::remove(record);
  std::filesystem::create_directories(record / "in-the-way");
  std::ofstream(dir() / (unwritable + ".cancel")) << "cancel";
  // Writing Cancelled fails, the runner then tries to record that error as Failed, and when this
  // fails too it sets Unknown in memory with both messages joined.
  ASSERT_TRUE(wait_for_store([&] { return info(unwritable).status == JobStatus::Unknown; }, 5s))
      << job_status_name(info(unwritable).status);
  auto error = info(unwritable).error.value_or("");
  EXPECT_NE(error.find("; could not persist result: "), std::string::npos) << error;
  std::filesystem::remove_all(record);
}

TEST_F(Runner, CancellationEndsRunningAndWaitingJobs) {
  std::string running = submit(sh("echo $$ > pids; sleep 30 & echo $! >> pids; wait")).id;
  wait_status(running, JobStatus::Running);
  // Running is recorded before the command is spawned, so the status alone does not show that both
  // processes exist.
  ASSERT_TRUE(wait_until([&] { return pids_in("pids").size() == 2; }, 5s));
  cancel(running);
  JobInfo j = wait_final(running, 5s);
  EXPECT_EQ(j.status, JobStatus::Cancelled);
  EXPECT_FALSE(j.exit_code);
  for (pid_t p : pids_in("pids")) EXPECT_TRUE(wait_exited(p, 5s)) << p;
}

TEST_F(Runner, RunGateAdmitsFourAtATime) {
  std::vector<std::string> busy;
  for (int i = 0; i < 4; ++i) busy.push_back(submit(sh("sleep 30")).id);
  // All four permits must be taken before the next two jobs are submitted, or those could start at
  // once.
  for (auto& id : busy) wait_status(id, JobStatus::Running);
  std::string fifth = submit(sh("exit 0")).id;
  std::string waiting = submit(sh("touch started")).id;
  EXPECT_FALSE(wait_for_store([&] { return info(fifth).status != JobStatus::Queued; }, 300ms));

  // Cancelling a job that waits for a permit ends it without starting its command.
  cancel(waiting);
  JobInfo w = wait_final(waiting, 5s);
  EXPECT_EQ(w.status, JobStatus::Cancelled);
  EXPECT_FALSE(w.started_ms);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "started"));

  cancel(busy[0]);
  EXPECT_EQ(wait_final(fifth, 5s).status, JobStatus::Succeeded);
  // The first job is already final and gets a second request, which must still succeed.
  for (auto& id : busy) cancel(id);
  for (auto& id : busy) EXPECT_EQ(wait_final(id, 5s).status, JobStatus::Cancelled);
}

// A group permit is taken before a run permit, so waiting "db" jobs hold none of the four run
// permits. At most three jobs run together here, and the run gate does not distort the result.
TEST_F(Runner, ResourceGroupsRunOneAtATime) {
  std::vector<std::string> group, other;
  for (int i = 0; i < 3; ++i) {
    CommandSpec s = sh("sleep 0.2");
    s.resource_group = "db";
    group.push_back(submit(s).id);
  }
  for (int i = 0; i < 2; ++i) {
    CommandSpec s = sh("sleep 0.4");
    s.resource_group = "other-" + std::to_string(i);
    other.push_back(submit(s).id);
  }
  std::vector<JobInfo> g, o;
  for (auto& id : group) g.push_back(wait_final(id));
  for (auto& id : other) o.push_back(wait_final(id));
  for (std::size_t a = 0; a < g.size(); ++a) {
    EXPECT_EQ(g[a].status, JobStatus::Succeeded);
    // The order within a group is left open; each pair only has to have disjoint run times.
    for (std::size_t b = a + 1; b < g.size(); ++b)
      EXPECT_TRUE(*g[a].ended_ms <= *g[b].started_ms || *g[b].ended_ms <= *g[a].started_ms)
          << "jobs " << a << " and " << b << " of one group overlapped";
  }
  // Different groups are limited only by the run gate.
  EXPECT_LT(*o[0].started_ms, *o[1].ended_ms);
  EXPECT_LT(*o[1].started_ms, *o[0].ended_ms);
}

TEST_F(Runner, DependenciesGateTheStart) {
  std::string first = submit(sh("sleep 0.3")).id;
  CommandSpec then = sh("exit 0");
  then.depends_on = {first};
  std::string second = submit(then).id;
  JobInfo a = wait_final(first), b = wait_final(second);
  ASSERT_EQ(a.status, JobStatus::Succeeded);
  ASSERT_EQ(b.status, JobStatus::Succeeded);
  EXPECT_GE(*b.started_ms, *a.ended_ms);
  // Dependencies are polled every 100 ms; the bound leaves room for a loaded machine.
  EXPECT_LE(*b.started_ms - *a.ended_ms, 1500u);

  std::string doomed = submit(sh("sleep 30")).id;
  CommandSpec after = sh("touch ran");
  // The first dependency has already succeeded and is passed at once, so the job waits on the
  // second alone.
  after.depends_on = {first, doomed};
  std::string blocked = submit(after).id;
  wait_status(doomed, JobStatus::Running);
  cancel(doomed);
  JobInfo c = wait_final(blocked, 5s);
  EXPECT_EQ(c.status, JobStatus::Failed);
  EXPECT_EQ(c.error, "dependency " + doomed + " did not succeed; command was not started");
  EXPECT_FALSE(c.started_ms);
  // Every final state stamps an end time, even for a job that never started.
  EXPECT_TRUE(c.ended_ms);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "ran"));
}

TEST_F(Runner, ShutdownKillsRunningCommands) {
  std::string id = submit(sh("echo $$ > pids; sleep 30 & echo $! >> pids; wait")).id;
  ASSERT_TRUE(wait_until([&] { return pids_in("pids").size() == 2; }, 5s));
  // No cancellation is requested, so shutdown itself has to end both the shell and its child.
  rt.shutdown();
  for (pid_t p : pids_in("pids")) EXPECT_TRUE(wait_exited(p, 5s)) << p;
  // Once its tasks are gone, the store's last reference is this test's.
  EXPECT_EQ(store.use_count(), 1);
}

}  // namespace
}  // namespace job_store
