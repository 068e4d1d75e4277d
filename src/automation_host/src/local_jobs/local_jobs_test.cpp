#include "automation_host/local_jobs.hpp"

#include <sys/stat.h>

#include "host/test_fixture.hpp"
#include "job_store/job_store.hpp"
#include "jvq_common/base/digest.hpp"
#include "testing/event.hpp"

namespace automation_host::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCommand = "spec";  // the request member holding the command

// A host whose executable sits in a directory of its own beside a stand-in worker that
// prints its environment and arguments; requests run inside a runtime, as on the
// host's blocking pool.
class LocalJobsTest : public HostTest {
 protected:
  jvq_common::Runtime rt;
  stdfs::path app = tmp.path() / "app";
  std::string owner = jvq_common::Uuid::new_v4().to_string();

  void SetUp() override {
    HostTest::SetUp();
    stdfs::create_directories(app);
    spit(app / "quillon-cli",
         "#!/bin/sh\nenv | grep -E '^QUILLON_(AUTOMATION|MCP)' | sort\necho \"preload: "
         "${LD_PRELOAD-none}\"\n"
         "echo \"args: $*\"\n");
    ::chmod((app / "quillon-cli").c_str(), 0755);
    make_host(app);
  }
  void TearDown() override {
    host.reset();
    rt.shutdown();
    HostTest::TearDown();
  }

  json start_request(const std::string& profile, const std::string& key = "k1",
                     std::vector<std::string> args = {"files", "upload", "a", "b"}) {
    return {{"action", "local_transfer_start"},
            {"profile", profile},
            {"owner", owner},
            {"request_key", key},
            {kCommand,
             {{"program", "/bin/evil"},
              {"args", args},
              {"cwd", tmp.path().string()},
              {"env", {{"LD_PRELOAD", "x"}}},
              {"timeout_ms", 20000},
              {"depends_on", {"x"}},
              {"resource_group", "g"}}}};
  }
  Result<json> run(const json& request) {
    jvq_common::Runtime::Enter enter(rt);
    return host->dispatch(request);
  }
  std::string run_error(const json& request) {
    auto r = run(request);
    EXPECT_FALSE(r) << request.dump();
    return r ? "" : r.error().message;
  }
  // Re-tests `pred` after each change of `store` until it holds or 20 s pass.
  bool wait_for_store(const std::shared_ptr<job_store::JobStore>& store,
                      const std::function<bool()>& pred) {
    return quillon_testing::wait_on_counter(
        [&] { return job_store::store_change_count(*store); },
        [&](std::uint64_t seen, std::chrono::milliseconds left) {
          rt.block_on(job_store::wait_store_change(store, seen, left));
        },
        pred, 20s);
  }
  // The store the host opened in `dir` for a transfer profile.
  std::shared_ptr<job_store::JobStore> transfer_store(const stdfs::path& dir) {
    std::lock_guard lock(host->stores().registry_mu);
    auto it = host->stores().transfer.find(dir);
    return it == host->stores().transfer.end() ? nullptr : it->second;
  }
  // Waits until the job of the store in `dir` has ended; its standard output.
  std::string wait_output(const stdfs::path& dir, const std::string& id) {
    auto store = transfer_store(dir);
    EXPECT_TRUE(store) << dir;
    if (!store) return "";
    bool done = wait_for_store(store, [&] {
      auto jobs = job_store::list_job_records(dir);
      for (const auto& j : jobs ? *jobs : std::vector<job_store::JobInfo>{})
        if (j.id == id && !job_store::is_active(j.status)) return true;
      return false;
    });
    EXPECT_TRUE(done);
    return slurp(dir / (id + ".stdout"));
  }
};

TEST_F(LocalJobsTest, ATransferTaskRunsTheWorkerWithItsOwnEnvironment) {
  auto answer = run(start_request("profile-1"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["kind"], "transfer");
  const std::string local_id = (*answer)["id"];
  ASSERT_TRUE(local_id.starts_with("local:")) << local_id;
  const std::string id = local_id.substr(6);
  EXPECT_EQ((*answer)["program"], (app / "quillon-cli").string());
  EXPECT_EQ((*answer)["status"], "queued");
  EXPECT_EQ((*answer)["started_ms"], nullptr);
  EXPECT_EQ((*answer)["exit_code"], nullptr);
  EXPECT_EQ((*answer)["output_truncated"], false);

  const auto store = transfer_store_dir("profile-1");
  EXPECT_EQ(store, home / "controllers" / jvq_common::sha256_hex("profile-1") / "jobs");
  EXPECT_NE(transfer_store_dir("Profile-1"), store);
  auto out = wait_output(store, id);
  EXPECT_EQ(out, "QUILLON_AUTOMATION_HOME=" + home.string() +
                     "\nQUILLON_AUTOMATION_PROFILE=profile-1\n" +
                     "QUILLON_MCP_FILES=1\npreload: none\nargs: files upload a b\n");

  // The same request again is the same task.
  auto again = run(start_request("profile-1"));
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["id"], local_id);

  // The state lists it in client form; archiving through that form removes it.
  auto state = ok({{"action", "state"}});
  ASSERT_EQ(state["jobs"].size(), 1u);
  const std::string client_id = state["jobs"][0]["id"];
  EXPECT_EQ(client_id, "client:" + jvq_common::sha256_hex("profile-1") + ":" + id);
  EXPECT_EQ(state["jobs"][0]["status"], "succeeded");
  state = ok({{"action", "archive_job"}, {"id", client_id}});
  EXPECT_EQ(state["jobs"], json::array());
}

TEST_F(LocalJobsTest, StartRequestsAreChecked) {
  std::string p128(128, 'p');
  std::string three_byte_129;
  for (int i = 0; i < 43; ++i) three_byte_129 += "\xe2\x82\xac";
  struct Case {
    json change;
    const char* message;
  } cases[] = {
      {{{"profile", nullptr}}, "profile is required"},
      {{{"profile", ""}}, "profile must contain 1 to 128 bytes"},
      {{{"profile", p128 + "p"}}, "profile must contain 1 to 128 bytes"},
      {{{"profile", three_byte_129}}, "profile must contain 1 to 128 bytes"},
      {{{"owner", 5}}, "grant ID is required"},
      {{{"request_key", nullptr}}, "request key is required"},
  };
  for (const auto& c : cases) {
    auto request = start_request("p");
    request.update(c.change);
    if (c.change.begin()->is_null()) request.erase(c.change.begin().key());
    EXPECT_EQ(run_error(request), c.message) << c.change.dump();
  }
  auto bad_owner = start_request("p");
  bad_owner["owner"] = "not-a-uuid";
  EXPECT_FALSE(run_error(bad_owner).empty());
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"files"}, {"files", "list"}, {"Files", "upload"}, {}})
    EXPECT_EQ(run_error(start_request("p", "k", args)),
              "transfer worker only accepts file transfers");
  auto no_command = start_request("p");
  no_command.erase(kCommand);
  EXPECT_FALSE(run_error(no_command).empty());
  EXPECT_TRUE(run(start_request(p128, "k", {"files", "download"})));

  stdfs::remove(app / "quillon-cli");
  EXPECT_EQ(run_error(start_request("p")),
            "the installed Quillon application does not include the transfer worker; update the "
            "application first");
}

TEST_F(LocalJobsTest, SixteenProfilesAtMost) {
  // Archiving a client-form task registers its profile's store (the job itself is unknown).
  auto task = [](int i) {
    return "client:" + jvq_common::sha256_hex("p" + std::to_string(i)) + ":" +
           jvq_common::Uuid::new_v4().to_string();
  };
  for (int i = 0; i < 16; ++i) {
    auto r = local_transfer_task_action(*host, task(i), true);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error().message, "transfer profile limit reached");
  }
  EXPECT_EQ(local_transfer_task_action(*host, task(16), true).error().message,
            "transfer profile limit reached");
  EXPECT_EQ(run_error(start_request("p16")),
            "sixteen transfer profiles are already open; restart Quillon before adding more");
  EXPECT_TRUE(run(start_request("p3")));
}

TEST_F(LocalJobsTest, ArchiveNeedsARegisteredStore) {
  json request{
      {"action", "local_transfer_archive"}, {"profile", "p"}, {"owner", owner}, {"job_id", "x"}};
  EXPECT_EQ(run_error(request),
            "transfer worker is not running; completed records can be cleaned in settings");
  request.erase("job_id");
  EXPECT_EQ(run_error(request), "job ID is required");

  auto answer = run(start_request("p"));
  ASSERT_TRUE(answer);
  const std::string id = (*answer)["id"].get<std::string>().substr(6);
  wait_output(transfer_store_dir("p"), id);
  request["job_id"] = id;
  request["owner"] = jvq_common::Uuid::new_v4().to_string();  // not the task's owner
  EXPECT_FALSE(run_error(request).empty());
  request["owner"] = owner;
  auto archived = run(request);
  ASSERT_TRUE(archived) << archived.error().message;
  EXPECT_EQ(*archived, (json{{"archived", true}}));
}

TEST_F(LocalJobsTest, TaskIdForms) {
  const std::string id = jvq_common::Uuid::new_v4().to_string();
  EXPECT_EQ(error({{"action", "cancel_job"}, {"id", "client:" + std::string(63, 'a') + ":" + id}}),
            "invalid transfer profile");
  EXPECT_EQ(error({{"action", "cancel_job"}, {"id", "client:abc"}}), "invalid transfer task ID");
  EXPECT_FALSE(error({{"action", "cancel_job"}, {"id", "client:" + std::string(64, 'a') + ":nope"}})
                   .empty());
  // A profile directory in upper-case hex is used as spelt.
  EXPECT_FALSE(
      error({{"action", "cancel_job"}, {"id", "client:" + std::string(64, 'A') + ":" + id}})
          .empty());
  // Other prefixes name host jobs; cancelling one works on the files alone.
  for (const std::string& other : {"clientx:" + id, "local:" + id, id}) {
    auto message = error({{"action", "cancel_job"}, {"id", other}});
    EXPECT_NE(message, "invalid transfer task ID") << other;
    EXPECT_NE(message, "invalid transfer profile") << other;
  }
  EXPECT_FALSE(host->stores().host);
}

TEST_F(LocalJobsTest, HostJobsAreListedCancelledAndArchived) {
  // A host job in the jobs directory, submitted the way the remote side does.
  std::shared_ptr<job_store::JobStore> store;
  {
    auto opened = open_local_job_store(*host);
    ASSERT_TRUE(opened) << opened.error().message;
    store = *opened;
  }
  job_store::CommandSpec command;
  command.program = "/bin/sleep";
  command.args = {"30"};
  command.cwd = tmp.path();
  command.timeout_ms = 20000;
  job_store::JobInfo info;
  {
    jvq_common::Runtime::Enter enter(rt);
    auto submitted = job_store::submit_job(store, owner, "k", command);
    ASSERT_TRUE(submitted) << submitted.error().message;
    info = *submitted;
  }
  auto state = ok({{"action", "state"}});
  ASSERT_EQ(state["jobs"].size(), 1u);
  EXPECT_EQ(state["jobs"][0]["id"], info.id);
  ok({{"action", "cancel_job"}, {"id", info.id}});
  ASSERT_TRUE(wait_for_store(store, [&] {
    auto jobs = job_store::list_job_records(home / "jobs");
    return jobs && jobs->size() == 1 && (*jobs)[0].status == job_store::JobStatus::Cancelled;
  }));
  state = ok({{"action", "archive_job"}, {"id", info.id}});
  EXPECT_EQ(state["jobs"], json::array());

  uid = 0;
  EXPECT_EQ(open_local_job_store(*host).error().message,
            "automation execution requires an authorized user process, not the system service");
}

TEST_F(LocalJobsTest, TheRetentionActionPrunesTheOpenStoresAtOnce) {
  const auto now = job_store::unix_time_ms();
  auto finished = [&](const stdfs::path& dir) {
    job_store::Saved saved;
    saved.owner = owner;
    saved.request_key = "k";
    saved.fingerprint = "f";
    saved.info.id = jvq_common::Uuid::new_v4().to_string();
    saved.info.program = "/bin/true";
    saved.info.cwd = "/";
    saved.info.status = job_store::JobStatus::Succeeded;
    saved.info.created_ms = now - 3 * kDayMs;
    saved.info.ended_ms = now - 2 * kDayMs;
    stdfs::create_directories(dir);
    EXPECT_TRUE(job_store::write_job_record(dir, saved));
  };
  finished(home / "jobs");
  finished(transfer_store_dir("p"));
  ASSERT_TRUE(open_local_job_store(*host));
  // Archiving an unknown task of the profile registers its store.
  EXPECT_FALSE(local_transfer_task_action(
      *host, "client:" + jvq_common::sha256_hex("p") + ":" + jvq_common::Uuid::new_v4().to_string(),
      true));

  EXPECT_EQ(ok({{"action", "job_retention"}, {"days", 0}})["jobs"].size(), 2u);  // manual: kept
  EXPECT_EQ(ok({{"action", "job_retention"}, {"days", 3}})["jobs"].size(), 2u);
  EXPECT_EQ(ok({{"action", "job_retention"}, {"days", 1}})["jobs"], json::array());
}

TEST_F(LocalJobsTest, TheStateListsProfileDirectoriesByName) {
  stdfs::create_directories(home / "controllers" / "abc" / "jobs");
  const std::string upper(64, 'F');
  const auto id = jvq_common::Uuid::new_v4().to_string();
  job_store::Saved saved;
  saved.owner = owner;
  saved.request_key = "k";
  saved.fingerprint = "f";
  saved.info.id = id;
  saved.info.program = "/bin/true";
  saved.info.cwd = "/";
  saved.info.status = job_store::JobStatus::Succeeded;
  saved.info.created_ms = 1;
  saved.info.ended_ms = 2;
  saved.info.exit_code = -3;
  stdfs::create_directories(home / "controllers" / upper / "jobs");
  stdfs::create_directories(home / "jobs");
  ASSERT_TRUE(job_store::write_job_record(home / "controllers" / upper / "jobs", saved));
  ASSERT_TRUE(job_store::write_job_record(home / "jobs", saved));
  auto state = ok({{"action", "state"}});
  ASSERT_EQ(state["jobs"].size(), 2u);
  EXPECT_EQ(state["jobs"][0]["id"], id);
  EXPECT_EQ(state["jobs"][1]["id"], "client:" + upper + ":" + id);
  EXPECT_EQ(state["jobs"][1]["exit_code"], -3);
  EXPECT_EQ(state["jobs"][1]["execution_uid"], nullptr);
}

TEST(LocalJobsWorker, TheDefaultExecutableFindsTheWorkerBesideIt) {
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv env(kAutomationHomeEnv, (tmp.path() / "home").string());
  AutomationHost::Parts parts;
  parts.effective_uid = [] { return uid_t{501}; };
  AutomationHost host(std::move(parts));
  jvq_common::Runtime rt;
  jvq_common::Runtime::Enter enter(rt);
  // The check of the arguments comes after the worker was found.
  auto r = host.dispatch(
      {{"action", "local_transfer_start"},
       {"profile", "p"},
       {"owner", jvq_common::Uuid::new_v4().to_string()},
       {"request_key", "k"},
       {kCommand,
        {{"program", "x"}, {"args", {"files", "list"}}, {"cwd", "/"}, {"timeout_ms", 1}}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "transfer worker only accepts file transfers");
}

}  // namespace
}  // namespace automation_host::testing
