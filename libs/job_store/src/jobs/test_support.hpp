#pragma once
// Fixtures shared by the job store's tests.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "job_store/job_store.hpp"
#include "jobs/store_impl.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "testing/event.hpp"
#include "testing/testing.hpp"

namespace job_store::testing {

inline Saved make_saved(std::string id, std::string owner, JobStatus status,
                        std::uint64_t created_ms,
                        std::optional<std::uint64_t> ended_ms = std::nullopt) {
  Saved s;
  s.owner = std::move(owner);
  s.request_key = "key-" + id;
  s.fingerprint = "f";
  s.info.id = std::move(id);
  s.info.program = "/bin/true";
  s.info.cwd = "/";
  s.info.status = status;
  s.info.created_ms = created_ms;
  s.info.ended_ms = ended_ms;
  return s;
}

inline std::string new_id() { return jvq_common::Uuid::new_v4().to_string(); }

inline std::size_t count_files(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

inline JobInfo info_of(JobStore& store, const std::string& id) {
  std::shared_ptr<JobEntry> e;
  {
    std::lock_guard lock(store.mu);
    e = store.jobs.at(id);
  }
  return job_entry_record(*e).info;
}

// A runtime, a fresh store directory and its open store; jobs are submitted from inside
// the runtime (an Enter guard on the test thread).
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void TearDown() override {
    store.reset();
    rt.shutdown();
  }

  void reopen() {
    store.reset();
    auto s = open_job_store(dir());
    ASSERT_TRUE(s) << s.error().message;
    store = *s;
  }

  std::filesystem::path dir() const { return tmp.path() / "jobs"; }

  CommandSpec command(std::vector<std::string> argv, std::uint64_t timeout_ms = 20000) const {
    CommandSpec s;
    s.program = argv.front();
    s.args.assign(argv.begin() + 1, argv.end());
    s.cwd = tmp.path();
    s.timeout_ms = timeout_ms;
    return s;
  }
  CommandSpec sh(const std::string& script, std::uint64_t timeout_ms = 20000) const {
    return command({"/bin/sh", "-c", script}, timeout_ms);
  }

  JobInfo submit(CommandSpec s, std::string owner = "owner", std::string key = "") {
    if (key.empty()) key = "k" + std::to_string(++keys_);
    jvq_common::Runtime::Enter enter(rt);
    auto r = submit_job(store, owner, key, std::move(s));
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : JobInfo{};
  }

  JobInfo info(const std::string& id) { return info_of(*store, id); }

  // Re-tests `pred` after each change of the store until it holds or `timeout` passes;
  // its last value.
  bool wait_for_store(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    return quillon_testing::wait_on_counter(
        [&] { return store_change_count(*store); },
        [&](std::uint64_t seen, std::chrono::milliseconds left) {
          rt.block_on(wait_store_change(store, seen, left));
        },
        pred, timeout);
  }

  // Waits until the job's final status is in memory and in its record file (the store
  // changes once the record is written); returns it.
  JobInfo wait_final(const std::string& id,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    JobInfo last;
    bool done = wait_for_store(
        [&] {
          last = info(id);
          if (is_active(last.status)) return false;
          auto bytes = jvq_common::fs::read_file(dir() / (id + ".json"));
          auto disk =
              bytes ? parse_saved_job(*bytes) : Result<Saved>(std::unexpected(bytes.error()));
          return disk && disk->info.status == last.status;
        },
        timeout);
    EXPECT_TRUE(done) << "job " << id << " still " << job_status_name(last.status);
    return last;
  }

  void wait_status(const std::string& id, JobStatus status,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    EXPECT_TRUE(wait_for_store([&] { return info(id).status == status; }, timeout))
        << "job " << id << " is " << job_status_name(info(id).status);
  }

  [[nodiscard]] Result<JobEventBatch> read(const std::string& id, std::uint64_t cursor,
                                           std::uint64_t wait_ms = 0, std::string owner = "owner") {
    return rt.block_on(read_job_events(store, owner, id, cursor, wait_ms));
  }

  quillon_testing::TempDir tmp;
  jvq_common::Runtime rt{jvq_common::Runtime::Options{2, 4, "jobs-test"}};
  std::shared_ptr<JobStore> store;

 private:
  int keys_ = 0;
};

}  // namespace job_store::testing
