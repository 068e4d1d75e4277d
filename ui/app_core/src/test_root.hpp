#pragma once
// Test support: a test's own HOME and IPC socket root, with the settings store's process
// state forgotten before and after, so a test touches none of the user's.
#include <filesystem>

#include "../../bridge/src/qt_testing.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace app_core::testing {

struct TestRoot {
  TestRoot() {
    bridge::testing::app();
    quillon_testing::reset_process_state_for_tests();
    std::filesystem::create_directories(dir.path() / "root");
    ok = static_cast<bool>(jvq_common::config::set_ipc_socket_root((dir.path() / "root").string()));
  }
  ~TestRoot() {
    quillon_testing::reset_process_state_for_tests();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }
  std::filesystem::path home_dir() const { return dir.path() / "home"; }

  quillon_testing::TempDir dir;
  quillon_testing::ScopedEnv home{"HOME", (dir.path() / "home").string()};
  bool ok = false;
};

}  // namespace app_core::testing
