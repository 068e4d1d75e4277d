#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "job_store/job_store.hpp"
#include "jobs/store_impl.hpp"
#include "jobs/test_support.hpp"
#include "jvq_common/base/digest.hpp"
#include "testing/testing.hpp"

namespace job_store {
namespace {

using testing::count_files;
using testing::make_saved;
using testing::new_id;

using quillon_testing::err;

class Submit : public testing::StoreFixture {
 protected:
  [[nodiscard]] Result<JobInfo> try_submit(CommandSpec s, std::string owner = "owner",
                                           std::string key = "key") {
    jvq_common::Runtime::Enter enter(rt);
    return submit_job(store, owner, key, std::move(s));
  }
  void add_finished(std::size_t n) {
    std::lock_guard lock(store->mu);
    for (std::size_t i = 0; i < n; ++i) {
      JobState st;
      std::string id = new_id();
      st.saved = make_saved(id, "filler", JobStatus::Succeeded, 1, 2);
      store->jobs.emplace(id, std::make_shared<JobEntry>(std::move(st)));
    }
  }
};

TEST_F(Submit, NeedsTheRuntime) {
  EXPECT_EQ(err(submit_job(store, "owner", "key", command({"/bin/true"}))),
            "task submission requires the host runtime");
  rt.shutdown();
  jvq_common::Runtime::Enter enter(rt);  // a runtime that has been torn down does not count
  EXPECT_EQ(err(submit_job(store, "owner", "key", command({"/bin/true"}))),
            "task submission requires the host runtime");
}

TEST_F(Submit, ValidatesLimits) {
  const std::string basics =
      "program, existing cwd and execution timeout between 1ms and 7 days are required";
  const std::string sizes = "command metadata exceeds its size limits";
  const std::string deps = "too many dependencies or invalid resource group";
  const std::string who = "an authenticated owner and request key are required";
  auto base = [&] { return command({"/bin/true"}); };
  std::ofstream(tmp.path() / "file") << "x";
  struct Case {
    const char* what;
    std::function<void(CommandSpec&, std::string&, std::string&)> change;
    std::string message;  // empty: accepted
  } cases[] = {
      {"timeout 0", [](auto& s, auto&, auto&) { s.timeout_ms = 0; }, basics},
      {"timeout above 7 days", [](auto& s, auto&, auto&) { s.timeout_ms = 604800001; }, basics},
      {"timeout 1 ms", [](auto& s, auto&, auto&) { s.timeout_ms = 1; }, ""},
      {"timeout 7 days", [](auto& s, auto&, auto&) { s.timeout_ms = 604800000; }, ""},
      {"empty program", [](auto& s, auto&, auto&) { s.program.clear(); }, basics},
      {"missing cwd", [&](auto& s, auto&, auto&) { s.cwd = tmp.path() / "nope"; },
       basics + ": cwd " + (tmp.path() / "nope").string() + " is not an existing directory"},
      {"cwd is a file", [&](auto& s, auto&, auto&) { s.cwd = tmp.path() / "file"; },
       basics + ": cwd " + (tmp.path() / "file").string() + " is not an existing directory"},
      {"key of 128", [](auto&, auto&, auto& k) { k = std::string(128, 'k'); }, ""},
      {"key of 129", [](auto&, auto&, auto& k) { k = std::string(129, 'k'); }, who},
      {"empty key", [](auto&, auto&, auto& k) { k.clear(); }, who},
      {"empty owner", [](auto&, auto& o, auto&) { o.clear(); }, who},
      {"long owner", [](auto&, auto& o, auto&) { o = std::string(5000, 'o'); }, ""},
      {"17 dependencies", [](auto& s, auto&, auto&) { s.depends_on.assign(17, "x"); }, deps},
      {"group of 128", [](auto& s, auto&, auto&) { s.resource_group = std::string(128, 'g'); }, ""},
      {"group of 129", [](auto& s, auto&, auto&) { s.resource_group = std::string(129, 'g'); },
       deps},
      {"empty group", [](auto& s, auto&, auto&) { s.resource_group = ""; }, ""},
      {"4096 args", [](auto& s, auto&, auto&) { s.args.assign(4096, "a"); }, ""},
      {"4097 args", [](auto& s, auto&, auto&) { s.args.assign(4097, "a"); }, sizes},
      {"label of 256", [](auto& s, auto&, auto&) { s.label = std::string(256, 'l'); }, ""},
      {"label of 257", [](auto& s, auto&, auto&) { s.label = std::string(257, 'l'); }, sizes},
      {"program of 4097", [](auto& s, auto&, auto&) { s.program = std::string(4097, 'p'); }, sizes},
      {"129 variables",
       [](auto& s, auto&, auto&) {
         for (int i = 0; i < 129; ++i) s.env["V" + std::to_string(i)] = "1";
       },
       sizes},
      {"canonical text over 1 MiB",
       [](auto& s, auto&, auto&) { s.args.assign(2, std::string(600000, 'a')); },
       "command request is too large"},
      {"variable name with =", [](auto& s, auto&, auto&) { s.env["A=B"] = "1"; },
       "environment variable names must be non-empty and contain no = or NUL"},
      {"empty variable name", [](auto& s, auto&, auto&) { s.env[""] = "1"; },
       "environment variable names must be non-empty and contain no = or NUL"},
      {"NUL in an argument",
       [](auto& s, auto&, auto&) { s.args.push_back(std::string("a\0b", 3)); },
       "program, arguments, cwd and environment must not contain NUL bytes"},
      {"cwd not UTF-8",
       [&](auto& s, auto&, auto&) {
         s.cwd = tmp.path() / "\xff";
         std::filesystem::create_directory(s.cwd);
       },
       "path contains invalid UTF-8 characters"},
  };
  int n = 0;
  for (const auto& c : cases) {
    CommandSpec s = base();
    std::string owner = "owner", key = "key-" + std::to_string(++n);
    c.change(s, owner, key);
    auto r = try_submit(std::move(s), owner, key);
    if (c.message.empty())
      EXPECT_TRUE(r) << c.what << ": " << err(r);
    else
      EXPECT_EQ(err(r), c.message) << c.what;
  }
}

TEST_F(Submit, RetriesAreAnsweredWithTheSameJob) {
  auto a = parse_command_spec(R"({"program":"/bin/true","cwd":")" + tmp.path().string() +
                              R"(","timeout_ms":5000,"env":{"B":"2","A":"1"}})");
  auto b = parse_command_spec(R"({"program":"/bin/true","args":[],"cwd":")" + tmp.path().string() +
                              R"(","timeout_ms":5000,"env":{"A":"1","B":"2"}})");
  ASSERT_TRUE(a && b);
  auto first = try_submit(*a, "owner", "same");
  ASSERT_TRUE(first) << err(first);
  auto again = try_submit(*b, "owner", "same");
  ASSERT_TRUE(again) << err(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(store->jobs.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir() / (first->id + ".json")));

  CommandSpec changed = *a;
  changed.args.push_back("x");
  EXPECT_EQ(err(try_submit(changed, "owner", "same")),
            "request key was already used for a different command");
  auto other_owner = try_submit(*a, "someone else", "same");
  ASSERT_TRUE(other_owner);
  EXPECT_NE(other_owner->id, first->id);

  auto canonical = command_canonical_text(*a);
  EXPECT_EQ(*canonical,
            R"({"program":"/bin/true","args":[],"cwd":")" + tmp.path().string() +
                R"(","env":{"A":"1","B":"2"},"timeout_ms":5000,"label":"","depends_on":[],)"
                R"("resource_group":null})");
  EXPECT_EQ(job_entry_record(*store->jobs.at(first->id)).fingerprint,
            jvq_common::sha256_hex(*canonical));
}

// A transfer worker that lost its device exits with kLostConnectionExit: every retry of its
// request runs the same job again and says so; one that failed otherwise, or succeeded,
// keeps its result. Its reason is the error on the last line of its standard error.
TEST_F(Submit, ATransferWorkerThatLostItsDeviceIsRunAgainByEachRetry) {
  // The first two runs lose the device; the third ends as the case says.
  auto worker = [&](const std::string& last) {
    return sh("n=$(cat runs 2>/dev/null || echo 0); echo $((n + 1)) > runs; "
              "echo '{\"progress\":1}' >&2; "
              "if [ $n -lt 2 ]; then echo '{\"error\":\"device lost\"}' >&2; exit 75; fi; " +
              last);
  };
  struct Case {
    const char* what;
    std::string last;
    JobStatus status;
    std::optional<std::string> error;
  } cases[] = {
      {"finishes", "exit 0", JobStatus::Succeeded, std::nullopt},
      {"refused", "echo '{\"error\":\"path is outside the authorized directories\"}' >&2; exit 1",
       JobStatus::Failed, "path is outside the authorized directories"},
      {"no reason", "echo 'not json' >&2; exit 1", JobStatus::Failed, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(tmp.path() / "runs");
    auto start = [&] {
      jvq_common::Runtime::Enter enter(rt);
      return submit_transfer_worker(store, "owner", c.what, worker(c.last));
    };
    auto first = start();
    ASSERT_TRUE(first) << err(first);
    EXPECT_FALSE(first->rerun);
    JobInfo lost = wait_final(first->info.id);
    EXPECT_EQ(lost.status, JobStatus::Failed);
    EXPECT_EQ(lost.exit_code, kLostConnectionExit);
    EXPECT_EQ(lost.error, "device lost");
    for (int retry = 0; retry < 2; ++retry) {
      auto again = start();
      ASSERT_TRUE(again) << err(again);
      EXPECT_EQ(again->info.id, first->info.id);
      EXPECT_TRUE(again->rerun);
      EXPECT_EQ(again->info.status, JobStatus::Queued);
      wait_final(first->info.id);
    }
    JobInfo last = info(first->info.id);
    EXPECT_EQ(last.status, c.status);
    EXPECT_EQ(last.error, c.error);
    // Its result stays: a retry runs nothing more.
    auto kept = start();
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->rerun);
    EXPECT_EQ(kept->info.status, c.status);
    int runs = 0;
    std::ifstream(tmp.path() / "runs") >> runs;
    EXPECT_EQ(runs, 3);
  }
  // A command job that exits so is never run again.
  auto exec = submit(sh("exit 75"), "owner", "exec");
  EXPECT_EQ(wait_final(exec.id).exit_code, kLostConnectionExit);
  auto retried = try_submit(sh("exit 75"), "owner", "exec");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->status, JobStatus::Failed);
  EXPECT_EQ(retried->error, std::nullopt);
}

TEST_F(Submit, NewJobIsQueuedAndPersisted) {
  CommandSpec s = command({"/bin/true"});
  s.label = "lbl";
  auto r = try_submit(s);
  ASSERT_TRUE(r) << err(r);
  EXPECT_EQ(r->status, JobStatus::Queued);
  EXPECT_EQ(r->label, "lbl");
  EXPECT_EQ(r->execution_uid, ::geteuid());
  EXPECT_FALSE(r->started_ms || r->ended_ms || r->exit_code || r->error);
  EXPECT_TRUE(jvq_common::canonical_uuid(r->id).value() == r->id);
  auto on_disk = parse_saved_job(*jvq_common::fs::read_file(dir() / (r->id + ".json")));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->owner, "owner");
  EXPECT_EQ(on_disk->request_key, "key");
}

TEST_F(Submit, DependenciesMustBeOwnJobs) {
  auto mine = try_submit(command({"/bin/true"}), "owner", "a");
  auto theirs = try_submit(command({"/bin/true"}), "other", "b");
  ASSERT_TRUE(mine && theirs);
  CommandSpec s = command({"/bin/true"});
  s.depends_on = {mine->id, theirs->id};
  EXPECT_EQ(err(try_submit(s, "owner", "c")), "dependency task not found");
  s.depends_on = {mine->id, mine->id};
  EXPECT_TRUE(try_submit(s, "owner", "c"));
  s.depends_on.assign(16, mine->id);
  EXPECT_TRUE(try_submit(s, "owner", "d"));
}

TEST_F(Submit, FullStoreStillAnswersRetries) {
  auto first = try_submit(command({"/bin/true"}), "owner", "first");
  ASSERT_TRUE(first);
  add_finished(kMaxStoreJobs - 2);
  auto last = try_submit(command({"/bin/true"}), "owner", "127");  // 127 held: one more fits
  ASSERT_TRUE(last) << err(last);
  EXPECT_EQ(err(try_submit(command({"/bin/true"}), "owner", "129")),
            "task store is full; archive completed tasks before submitting more");
  auto retry = try_submit(command({"/bin/true"}), "owner", "first");
  ASSERT_TRUE(retry) << err(retry);
  EXPECT_EQ(retry->id, first->id);
  wait_final(first->id);
  wait_final(last->id);
  EXPECT_EQ(count_files(dir()), 3u);  // store.lock and the two records
}

}  // namespace
}  // namespace job_store
