#pragma once
// A remote session with the stand-in core's loopback peer "one", offscreen, in a temporary
// HOME; closed and waited for when it goes.
#include <string>

#include "core_standin/standin.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models::session_testing {

using ui_core::testing::process_until;

struct LoopbackSession {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<FFI> ffi;

  LoopbackSession() {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(
        R"({"peers": [{"id": "one", "displays": [{"width": 1280, "height": 720}]}]})");
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 4);
    EXPECT_TRUE(t->show());
    ffi = std::make_shared<FFI>(*t->w);
    ffi->start(StartArgs{.id = "one"});
  }
  ~LoopbackSession() {
    if (ffi) {
      QFuture<void> closed = ffi->close();
      process_until([&] { return closed.isFinished(); });
    }
    ffi.reset();
    t.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
  }
  bool connected() {
    return process_until([&] { return ffi->imageModel()->hasImage(); });
  }
  int calls_of(const std::string& op) const {
    int n = 0;
    for (const auto& e : core->calls().entries()) n += e.op == op;
    return n;
  }
  std::string last_args(const std::string& op) const {
    std::string args;
    for (const auto& e : core->calls().entries())
      if (e.op == op) args = e.args;
    return args;
  }
};

}  // namespace ui_models::session_testing
