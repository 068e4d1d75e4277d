#pragma once
// The app's main process over the stand-in core with a scenario's peers, in a home of its
// own, for tests that open session windows; torn down with the stores it wrote finished.
#include <memory>
#include <string>

#include "core_standin/standin.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core_testing.hpp"

namespace ui_app::testing {

struct StandinAppRun {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<AppRun> run;

  // `prepare` runs on the fresh process state, before the core and the app start.
  template <class Prepare>
  StandinAppRun(const std::string& scenario, Prepare prepare) {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    prepare();
    auto parsed = core_standin::parse_scenario(scenario);
    EXPECT_TRUE(parsed);
    core = std::make_unique<core_standin::StandinCore>(std::move(*parsed));
    core->install();
    run = std::make_unique<AppRun>(BootKind::Main, QStringList{});
    run->start();
  }
  explicit StandinAppRun(const std::string& scenario) : StandinAppRun(scenario, [] {}) {}
  ~StandinAppRun() {
    run.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
  }
  // How often the core was called with `op`.
  int calls(const std::string& op) const {
    int n = 0;
    for (const auto& e : core->calls().entries()) n += e.op == op;
    return n;
  }
};

}  // namespace ui_app::testing
