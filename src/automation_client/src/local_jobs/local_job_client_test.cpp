#include "automation_client/local_job_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <thread>

#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "automation_host/local_jobs.hpp"
#include "job_store/job_records.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/asio_run.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace automation_client {
namespace {

namespace stdfs = std::filesystem;
using job_store::JobStatus;
using nlohmann::json;

constexpr const char* kOwner = "6f1b7c2e-93a4-4d8e-b1f0-2a3b4c5d6e7f";

class LocalJobs : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home_env{"HOME", tmp.path().string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            (tmp.path() / "automation").string()};
  quillon_testing::ScopedEnv profile_env{kAutomationProfileEnv, "p"};
  boost::asio::io_context io;
  stdfs::path dir = automation_host::transfer_store_dir("p");

  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(jvq_common::config::set_ipc_socket_root((tmp.path() / "ipc").string()));
    stdfs::create_directories(tmp.path() / "ipc");
  }
  std::string add(JobStatus status, std::uint64_t created, std::string owner = kOwner,
                  bool truncated = false) {
    job_store::Saved s;
    s.owner = std::move(owner);
    s.request_key = "k";
    s.fingerprint = "f";
    s.info.id = jvq_common::Uuid::new_v4().to_string();
    s.info.program = "/usr/bin/quillon-cli";
    s.info.cwd = "/";
    s.info.status = status;
    s.info.created_ms = created;
    s.info.output_truncated = truncated;
    EXPECT_TRUE(jvq_common::fs::ensure_private_dir(dir));
    EXPECT_TRUE(job_store::write_job_record(dir, s));
    return s.info.id;
  }
  void set_status(const std::string& id, JobStatus status) {
    auto saved = job_store::load_owned_job(dir, id, kOwner);
    ASSERT_TRUE(saved);
    saved->info.status = status;
    ASSERT_TRUE(job_store::write_job_record(dir, *saved));
  }
  void append(const std::string& id, std::string_view bytes) {
    ASSERT_TRUE(jvq_common::fs::append_file(dir / (id + ".jsonl"), bytes, 0600, false));
  }
  static std::string event(std::uint64_t seq, std::string text) {
    return job_store::event_to_json(job_store::Event{seq, "stdout", std::move(text)}) + "\n";
  }
  [[nodiscard]] jvq_common::Result<json> op(std::string method, json params,
                                            LocalJobLimits limits = {}) {
    return quillon_testing::run_async(
        io, local_job_operation(std::move(method), kOwner, std::move(params), limits),
        std::chrono::seconds(60));
  }
};

TEST_F(LocalJobs, ListsTheOwnersJobsNewestFirstWithLocalIds) {
  auto none = op("jobs.list", json::object());
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_EQ(*none, json::array());
  std::string older = add(JobStatus::Succeeded, 10), newer = add(JobStatus::Running, 20);
  add(JobStatus::Running, 30, "someone else");
  auto list = op("jobs.list", json::object());
  ASSERT_TRUE(list) << list.error().message;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0]["id"], "local:" + newer);
  EXPECT_EQ((*list)[1]["id"], "local:" + older);
  EXPECT_EQ((*list)[0]["status"], "running");
}

TEST_F(LocalJobs, ReadsEventsAfterTheCursorWithinTheCap) {
  std::string id = add(JobStatus::Running, 1);
  const std::string local = "local:" + id;
  // No events file yet.
  auto empty = op("jobs.get", json{{"job_id", local}});
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_EQ((*empty)["events"], json::array());
  EXPECT_EQ((*empty)["next_cursor"], 0);
  EXPECT_EQ((*empty)["has_more"], false);
  EXPECT_EQ((*empty)["gap"], false);
  EXPECT_EQ((*empty)["job"]["id"], local);
  EXPECT_EQ(op("jobs.get", json{{"job_id", local}, {"cursor", 5}}).error().message,
            "output cursor is ahead of this task");

  append(id, event(1, "a") + event(2, std::string(100000, 'b')) +
                 event(3, std::string(40000, 'c')) + R"({"seq":4,"stream":"std)");
  auto first = op("jobs.get", json{{"job_id", local}, {"cursor", 1}});
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ((*first)["events"].size(), 1u);
  EXPECT_EQ((*first)["events"][0]["seq"], 2);
  EXPECT_EQ((*first)["has_more"], true);
  EXPECT_EQ((*first)["next_cursor"], 2);
  // The partly written last line ends the read without an error.
  auto rest = op("jobs.get", json{{"job_id", local}, {"cursor", 2}});
  ASSERT_TRUE(rest) << rest.error().message;
  ASSERT_EQ((*rest)["events"].size(), 1u);
  EXPECT_EQ((*rest)["next_cursor"], 3);
  EXPECT_EQ((*rest)["has_more"], false);
  EXPECT_EQ(op("jobs.get", json{{"job_id", local}, {"cursor", 9}}).error().message,
            "output cursor is ahead of this task");

  std::string truncated = add(JobStatus::Succeeded, 2, kOwner, true);
  EXPECT_TRUE(op("jobs.get", json{{"job_id", "local:" + truncated}, {"cursor", 5}}));
}

TEST_F(LocalJobs, TextOfExactlyTheCapFitsOneRead) {
  constexpr std::size_t kCap = 131072;
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t first_read;  // events in the read from cursor 0
  } cases[] = {
      {{kCap}, 1}, {{kCap, 1}, 1}, {{kCap - 1, 1}, 2}, {{kCap - 1, 2}, 1}, {{kCap + 1}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes));
    const std::string id = add(JobStatus::Running, 1);
    std::string log;
    for (std::size_t i = 0; i < c.sizes.size(); ++i)
      log += event(i + 1, std::string(c.sizes[i], 'x'));
    append(id, log);
    auto got = op("jobs.get", json{{"job_id", "local:" + id}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)["events"].size(), c.first_read);
    EXPECT_EQ((*got)["has_more"], c.first_read < c.sizes.size());
    EXPECT_EQ((*got)["next_cursor"], c.first_read);
  }
}

// An event log that is a FIFO (or anything else but a regular file) fails the read at
// once instead of holding it in the open until a writer comes.
TEST_F(LocalJobs, AnEventLogThatIsNoRegularFileFailsTheRead) {
  const std::string id = add(JobStatus::Running, 1);
  const stdfs::path log = dir / (id + ".jsonl");
  jvq_common::Result<json> got;
  EXPECT_TRUE(quillon_testing::returns_despite_fifo(log, [&] {
    got = op("jobs.get", json{{"job_id", "local:" + id}});
  }));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, log.string() + " is not a regular file");
}

TEST_F(LocalJobs, RefusesIdsWithoutThePrefixAndOthersJobs) {
  std::string id = add(JobStatus::Running, 1);
  std::string theirs = add(JobStatus::Running, 1, "someone else");
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  const std::pair<json, std::string> cases[] = {
      {json::object(), "local job ID required"},
      {json{{"job_id", id}}, "local job ID required"},
      {json{{"job_id", 5}}, "local job ID required"},
      {json{{"job_id", "local:" + upper}}, "invalid job ID"},
      {json{{"job_id", "local:nope"}}, "unknown job id"},
      {json{{"job_id", "local:"}}, "unknown job id"},
      {json{{"job_id", "local:" + theirs}}, "task not found"},
  };
  for (const auto& [params, message] : cases) {
    for (const char* method : {"jobs.get", "jobs.cancel"}) {
      auto r = op(method, params);
      ASSERT_FALSE(r) << method << params.dump();
      EXPECT_EQ(r.error().message, message) << method << params.dump();
    }
  }
}

TEST_F(LocalJobs, WaitsForEventsOrAStatusChangeUpToItsCap) {
  std::string id = add(JobStatus::Queued, 1);
  const std::string local = "local:" + id;
  LocalJobLimits quick;
  quick.max_wait = std::chrono::milliseconds(300);
  // 60 s asked, the cap answers; text and negative waits count as 0.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(op("jobs.get", json{{"job_id", local}, {"wait_ms", 60000}}, quick));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  for (json wait : {json("500"), json(-5)}) {
    LocalJobLimits long_cap;
    long_cap.max_wait = std::chrono::seconds(30);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(op("jobs.get", json{{"job_id", local}, {"wait_ms", wait}}, long_cap));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20)) << wait.dump();
  }
  // The record changes from queued to running while the read waits: that ends it.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    set_status(id, JobStatus::Running);
  });
  LocalJobLimits long_cap;
  long_cap.max_wait = std::chrono::seconds(30);
  auto changed = op("jobs.get", json{{"job_id", local}, {"wait_ms", 30000}}, long_cap);
  writer.join();
  ASSERT_TRUE(changed) << changed.error().message;
  EXPECT_EQ((*changed)["job"]["status"], "running");
  EXPECT_EQ((*changed)["events"], json::array());
}

TEST_F(LocalJobs, CancelLeavesTheMarkerOnceForAnActiveJob) {
  std::string running = add(JobStatus::Running, 1), done = add(JobStatus::Succeeded, 1);
  for (int i = 0; i < 2; ++i) {
    auto r = op("jobs.cancel", json{{"job_id", "local:" + running}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, (json{{"accepted", true}}));
  }
  EXPECT_EQ(*jvq_common::fs::read_file(dir / (running + ".cancel")), "cancel");
  ASSERT_TRUE(op("jobs.cancel", json{{"job_id", "local:" + done}}));
  EXPECT_FALSE(stdfs::exists(dir / (done + ".cancel")));
}

TEST_F(LocalJobs, WithoutAHostAgentTheQueryAndArchiveFail) {
  std::string id = add(JobStatus::Succeeded, 1);
  auto r = op("jobs.archive", json{{"job_id", "local:" + id}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Quillon background user process is unavailable");
  EXPECT_NE(r.error().detail_as<jvq_common::Error>(), nullptr);
}

}  // namespace
}  // namespace automation_client
