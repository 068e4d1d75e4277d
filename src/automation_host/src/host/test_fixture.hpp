#pragma once
// Fixture of the host-operation tests: a fresh HOME and automation home, a known
// device ID, a host of its own (terminal table, lease, main queue on the test thread,
// a non-root user), and helpers that write pairing records and run requests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "automation_host/home.hpp"
#include "automation_host/local_automation.hpp"
#include "job_store/job_records.hpp"
#include "job_store/records.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "macos/clock.hpp"
#include "macos/main_queue.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace automation_host::testing {

using nlohmann::json;
namespace stdfs = std::filesystem;

inline constexpr const char* kDeviceId = "815209374";

inline mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

inline std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const stdfs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

class HostTest : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  stdfs::path user_home = tmp.path() / "user";
  stdfs::path home = tmp.path() / "user" / "automation";
  quillon_testing::ScopedEnv home_env{"HOME", (tmp.path() / "user").string()};
  quillon_testing::ScopedEnv automation_env{kAutomationHomeEnv, home.string()};
  macos::ManualMainQueue main_queue{macos::system_clock()};
  TerminalRegistry terminals;
  DesktopControl desktop;
  uid_t uid = 501;
  std::unique_ptr<AutomationHost> host;

  void SetUp() override {
    stdfs::create_directories(user_home);
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(jvq_common::config::set_id(kDeviceId));
    make_host();
  }
  // A host of the fixture's parts; with `app_dir`, its executable lies there, and so
  // the transfer worker is looked for there.
  void make_host(std::optional<stdfs::path> app_dir = std::nullopt) {
    AutomationHost::Parts parts;
    parts.terminals = &terminals;
    parts.desktop = &desktop;
    parts.main_queue = &main_queue;
    parts.effective_uid = [this] { return uid; };
    parts.permissions = [] { return SelfTestPermissions{true, false, true}; };
    if (app_dir)
      parts.executable_path = [dir = *app_dir]() -> Result<stdfs::path> { return dir / "Quillon"; };
    host = std::make_unique<AutomationHost>(std::move(parts));
  }
  void TearDown() override {
    host.reset();
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }

  // The answer of a request that must succeed.
  json ok(const json& request) {
    auto r = host->dispatch(request);
    EXPECT_TRUE(r) << request.dump() << " -> " << (r ? "" : r.error().message);
    return r ? *r : json();
  }
  // The message of a request that must fail.
  std::string error(const json& request) {
    auto r = host->dispatch(request);
    EXPECT_FALSE(r) << request.dump() << " -> " << (r ? r->dump() : "");
    return r ? std::string() : r.error().message;
  }

  // A pending pairing record under pairings/, as the pairing side leaves it.
  std::string add_pairing(job_store::ScopeSet scopes, std::uint64_t expires_ms = 0,
                          std::string controller = "ctl-7") {
    job_store::Pairing p;
    p.id = jvq_common::Uuid::new_v4().to_string();
    p.account = "ada@example.com";
    p.controller = std::move(controller);
    p.name = "Ada's agent";
    p.scopes = std::move(scopes);
    p.expires_ms = expires_ms ? expires_ms : job_store::unix_time_ms() + 600'000;
    stdfs::create_directories(home / "pairings");
    spit(home / "pairings" / (p.id + ".json"), *job_store::to_json(p));
    return p.id;
  }

  // A terminal entry without a process behind it.
  void add_terminal(const std::string& id, const std::string& owner) {
    terminals.sessions.emplace(
        id, std::make_shared<TerminalSession>(owner, id, "/bin/sh", std::nullopt, 7,
                                              TerminalSession::Handles{}));
  }

  stdfs::path dir(const std::string& name) {
    auto d = tmp.path() / name;
    stdfs::create_directories(d);
    return d;
  }
};

}  // namespace automation_host::testing
