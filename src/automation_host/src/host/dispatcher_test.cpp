#include <future>
#include <thread>

#include "host/test_fixture.hpp"

namespace automation_host::testing {
namespace {

using DispatcherTest = HostTest;

std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST_F(DispatcherTest, AFreshDeviceAnswersTheWholeStateInKeyOrder) {
  for (const json& request :
       {json::object(), json{{"action", 5}}, json::array(), json{{"action", "state"}}}) {
    auto state = ok(request);
    EXPECT_EQ(keys_of(state),
              (std::vector<std::string>{"client_roots", "client_roots_configured", "desktop",
                                        "desktop_control", "device_id", "enabled", "grants", "home",
                                        "job_retention_days", "jobs", "pending",
                                        "suggested_client_roots", "terminals"}))
        << request.dump();
    EXPECT_EQ(state["enabled"], false);
    EXPECT_EQ(state["device_id"], kDeviceId);
    EXPECT_EQ(state["pending"], json::array());
    EXPECT_EQ(state["grants"], json::array());
    EXPECT_EQ(state["jobs"], json::array());
    EXPECT_EQ(state["terminals"], json::array());
    EXPECT_EQ(state["client_roots"], json::array());
    EXPECT_EQ(state["client_roots_configured"], false);
    EXPECT_EQ(state["job_retention_days"], 7);
    EXPECT_EQ(state["home"], user_home.string());
    EXPECT_EQ(state["desktop"], (user_home / "Desktop").string());
    EXPECT_EQ(state["suggested_client_roots"],
              (json{(user_home / "Desktop").string(), (user_home / "Downloads").string()}));
    EXPECT_EQ(state["desktop_control"], (json{{"supported", true},
                                              {"active", false},
                                              {"paused", false},
                                              {"owner", nullptr},
                                              {"session_id", nullptr}}));
  }
  // Building the state creates the private grants directory.
  EXPECT_EQ(mode_of(home / "grants"), 0700u);
}

TEST_F(DispatcherTest, UnknownActionsAndRootAreRefused) {
  EXPECT_EQ(error({{"action", "State"}}), "unknown local automation operation");
  EXPECT_EQ(error({{"action", ""}}), "unknown local automation operation");
  uid = 0;  // whatever that account is called
  for (const char* action : {"state", "desktop_state", "self_test", "local_transfer_start", "nope"})
    EXPECT_EQ(error({{"action", action}}),
              "open automation settings in the logged-in user application")
        << action;
  EXPECT_FALSE(stdfs::exists(home));
}

TEST_F(DispatcherTest, EnableWritesTheMarkerAndDisablingStopsAutomation) {
  EXPECT_EQ(error({{"action", "enable"}, {"enabled", "true"}}), "enabled must be a boolean");
  EXPECT_EQ(error({{"action", "enable"}}), "enabled must be a boolean");
  // Disabling what is not enabled only answers the state.
  EXPECT_EQ(ok({{"action", "enable"}, {"enabled", false}})["enabled"], false);
  EXPECT_EQ(ok({{"action", "enable"}, {"enabled", true}})["enabled"], true);
  EXPECT_EQ(slurp(home / "enabled"), "true");

  desktop.lease = DesktopLease{"grant-1", "sess-1", {}, {}, {}, job_store::unix_time_ms() + 60'000};
  add_terminal("t1", "grant-1");
  add_terminal("t2", "grant-2");
  auto state = ok({{"action", "enable"}, {"enabled", false}});
  EXPECT_EQ(state["enabled"], false);
  EXPECT_FALSE(stdfs::exists(home / "enabled"));
  EXPECT_EQ(state["desktop_control"]["active"], false);
  ASSERT_EQ(state["terminals"].size(), 2u);
  for (const auto& t : state["terminals"]) EXPECT_EQ(t["status"], "cancelled");
}

TEST_F(DispatcherTest, CloseTerminalStopsOne) {
  add_terminal("b", "grant-1");
  add_terminal("a", "grant-1");
  auto state = ok({{"action", "close_terminal"}, {"id", "b"}});
  ASSERT_EQ(state["terminals"].size(), 2u);
  EXPECT_EQ(state["terminals"][0], (json{{"id", "a"},
                                         {"owner", "grant-1"},
                                         {"status", "running"},
                                         {"created_ms", 7},
                                         {"shell", "/bin/sh"}}));
  EXPECT_EQ(state["terminals"][1]["status"], "cancelled");
}

TEST_F(DispatcherTest, JobRetentionTakesZeroTo365Days) {
  struct Case {
    json days;
    const char* message;  // null: accepted
  } cases[] = {
      {365, nullptr},
      {0, nullptr},
      {12, nullptr},
      {366, "task retention must be 0 (manual) or 1 to 365 days"},
      {-1, "retention days are required"},
      {7.5, "retention days are required"},
      {"7", "retention days are required"},
      {nullptr, "retention days are required"},
  };
  for (const auto& c : cases) {
    json request{{"action", "job_retention"}, {"days", c.days}};
    if (c.message) {
      EXPECT_EQ(error(request), c.message) << c.days.dump();
    } else {
      EXPECT_EQ(ok(request)["job_retention_days"], c.days) << c.days.dump();
    }
  }
  EXPECT_EQ(slurp(home / "job-retention.json"), "12");
}

TEST_F(DispatcherTest, ClientRootsMustBeDirectoriesOutsideTheHome) {
  auto a = dir("my files");
  auto b = dir("b");
  stdfs::create_directories(home);
  spit(tmp.path() / "plain.txt", "x");
  stdfs::create_directory_symlink(b, tmp.path() / "link-to-b");

  auto state = ok(
      {{"action", "client_roots"}, {"paths", {a.string(), (tmp.path() / "link-to-b").string()}}});
  EXPECT_EQ(state["client_roots_configured"], true);
  // Canonical paths in request order.
  EXPECT_EQ(state["client_roots"],
            (json{stdfs::canonical(a).string(), stdfs::canonical(b).string()}));
  EXPECT_EQ(slurp(home / "client-roots.json"), json(state["client_roots"]).dump());

  const char* kOutside = "select existing file directories outside Quillon's private data";
  EXPECT_EQ(error({{"action", "client_roots"}, {"paths", {(tmp.path() / "plain.txt").string()}}}),
            kOutside);
  EXPECT_EQ(error({{"action", "client_roots"}, {"paths", {home.string()}}}), kOutside);
  EXPECT_EQ(error({{"action", "client_roots"}, {"paths", {user_home.string()}}}), kOutside);
  EXPECT_EQ(error({{"action", "client_roots"}, {"paths", {"/"}}}), kOutside);
  stdfs::create_directories(home / "jobs");
  EXPECT_EQ(error({{"action", "client_roots"}, {"paths", {(home / "jobs").string()}}}), kOutside);
  auto missing =
      error({{"action", "client_roots"}, {"paths", {(tmp.path() / "missing").string()}}});
  EXPECT_NE(missing.find("No such file or directory"), std::string::npos) << missing;
  EXPECT_FALSE(error({{"action", "client_roots"}, {"paths", "/tmp"}}).empty());
  EXPECT_FALSE(error({{"action", "client_roots"}, {"paths", {1}}}).empty());
  EXPECT_FALSE(error({{"action", "client_roots"}}).empty());
  // None of the refusals touched the saved list.
  EXPECT_EQ(json::parse(slurp(home / "client-roots.json")).size(), 2u);

  state = ok({{"action", "client_roots"}, {"paths", json::array()}});
  EXPECT_EQ(slurp(home / "client-roots.json"), "[]");
  EXPECT_EQ(state["client_roots"], json::array());
}

TEST_F(DispatcherTest, ClientRootsFileIsReturnedAsItStands) {
  stdfs::create_directories(home);
  spit(home / "client-roots.json", R"({"odd": true})");
  auto state = ok({{"action", "state"}});
  EXPECT_EQ(state["client_roots_configured"], true);
  EXPECT_EQ(state["client_roots"], (json{{"odd", true}}));
  for (const char* bad : {"[", "\xEF\xBB\xBF[]"}) {
    spit(home / "client-roots.json", bad);
    EXPECT_FALSE(error({{"action", "state"}}).empty()) << bad;
  }
}

TEST_F(DispatcherTest, AnInvalidRetentionFileFailsTheState) {
  stdfs::create_directories(home);
  spit(home / "job-retention.json", "400");
  EXPECT_EQ(error({{"action", "state"}}), "task retention must be 0 (manual) or 1 to 365 days");
}

TEST_F(DispatcherTest, IdActionsRequireTheirId) {
  EXPECT_EQ(error({{"action", "cancel_job"}}), "job ID required");
  EXPECT_EQ(error({{"action", "archive_job"}, {"id", 3}}), "job ID required");
  EXPECT_EQ(error({{"action", "close_terminal"}}), "terminal ID required");
  EXPECT_EQ(error({{"action", "close_terminal"}, {"id", "nope"}}), "terminal not found");
  EXPECT_EQ(error({{"action", "approve"}}), "pairing ID is required");
  EXPECT_EQ(error({{"action", "reject"}, {"id", 1}}), "pairing ID is required");
  EXPECT_EQ(error({{"action", "revoke"}}), "grant ID is required");
}

TEST_F(DispatcherTest, DesktopActionsRunOnTheMainThread) {
  EXPECT_EQ(ok({{"action", "desktop_state"}}), (json{{"desktop_control",
                                                      {{"supported", true},
                                                       {"active", false},
                                                       {"paused", false},
                                                       {"owner", nullptr},
                                                       {"session_id", nullptr}}}}));
  // From another thread the action waits for the main thread to run it.
  auto paused = std::async(std::launch::async, [&] {
    return host->dispatch({{"action", "desktop_pause"}});
  });
  ASSERT_TRUE(quillon_testing::wait_until([&] { return main_queue.pending() > 0; },
                                          std::chrono::seconds(5)));
  EXPECT_FALSE(desktop.paused.load());
  main_queue.run_ready();
  auto answer = paused.get();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["desktop_control"]["paused"], true);
  EXPECT_EQ((*answer)["desktop_control"]["active"], false);

  EXPECT_EQ(error({{"action", "desktop_resume"}}),
            "local-input monitoring stopped; restart Quillon before resuming AI control");
  desktop.monitoring = true;
  EXPECT_EQ(ok({{"action", "desktop_resume"}})["desktop_control"]["paused"],
            true);  // no lease: unchanged
  EXPECT_EQ(ok({{"action", "desktop_stop"}})["desktop_control"]["paused"], false);
}

TEST_F(DispatcherTest, SelfTestReportsPermissionsUserAndVersion) {
  auto answer = ok({{"action", "self_test"}});
  EXPECT_EQ(
      answer["permissions"],
      (json{{"screen_recording", true}, {"accessibility", false}, {"input_monitoring", true}}));
  EXPECT_EQ(answer["version"], "2.17.2");
  EXPECT_TRUE(answer["execution_user"].is_string());
  EXPECT_NE(answer["execution_user"], "");
}

TEST_F(DispatcherTest, OperationsNeverOverlap) {
  // A desktop action holds the host's lock while it waits for the main thread; a second
  // operation from another thread must wait behind it.
  auto first = std::async(std::launch::async, [&] {
    return host->dispatch({{"action", "desktop_pause"}});
  });
  ASSERT_TRUE(quillon_testing::wait_until([&] { return main_queue.pending() > 0; },
                                          std::chrono::seconds(5)));
  auto second = std::async(std::launch::async, [&] {
    return host->dispatch({{"action", "job_retention"}, {"days", 3}});
  });
  // The second cannot finish while the first is held at the main thread.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_FALSE(stdfs::exists(home / "job-retention.json"));
  main_queue.run_ready();
  EXPECT_TRUE(first.get());
  auto r = second.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["job_retention_days"], 3);
}

}  // namespace
}  // namespace automation_host::testing
