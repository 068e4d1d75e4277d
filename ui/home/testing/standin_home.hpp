#pragma once
// For the home's offscreen tests: the stand-in core with a HOME and sockets of its own, the
// look and theme stored before the test's window reads them. Destroy the windows first.
#include <memory>
#include <string>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "window_fixture.hpp"

namespace ui_home::testing {

struct StandinHome {
  quillon_testing::TempDir sockets, home_dir;
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;

  // Empty once the core is installed; else what failed.
  std::string start(bool product, bool dark) {
    ui_core::testing::gui_app();
    if (!jvq_common::config::set_ipc_socket_root(sockets.path().string())) return "no socket root";
    quillon_testing::reset_process_state_for_tests();
    auto s = core_standin::parse_scenario("{}");
    if (!s) return s.error().message;
    core = std::make_unique<core_standin::StandinCore>(*s);
    core->install();
    ui_core::testing::TestWindow setter;
    auto* impl = setter.w->ffi().impl();
    QFuture<void> a = impl->mainSetLocalOption("vqk-classic-ui", product ? "N" : "Y");
    QFuture<void> b = impl->mainSetLocalOption("theme", dark ? "dark" : "light");
    if (!ui_core::testing::process_until([&] { return a.isFinished() && b.isFinished(); }))
      return "the look was not stored";
    return {};
  }
  ~StandinHome() {
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }
};

}  // namespace ui_home::testing
