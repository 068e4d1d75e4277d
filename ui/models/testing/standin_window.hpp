#pragma once
// A window of the stand-in core, playing `scenario`, in a HOME of the test's own; `direct`
// sends the UI's HTTP requests itself instead of through the core.
#include <QFuture>

#include <memory>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "window_fixture.hpp"

namespace ui_models::testing {

struct StandinWindow {
  quillon_testing::TempDir sockets, home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  explicit StandinWindow(bool direct, core_standin::Scenario scenario = {}) {
    ui_core::testing::gui_app();
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
    quillon_testing::reset_process_state_for_tests();
    core = std::make_unique<core_standin::StandinCore>(std::move(scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>();
    QFuture<void> set = t->w->ffi().impl()->mainSetLocalOption("enable-ui-http-on-core",
                                                                 direct ? "N" : "");
    ui_core::testing::process_until([&] { return set.isFinished(); });
  }
  ~StandinWindow() {
    t.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }
};

}  // namespace ui_models::testing
