#pragma once
// A remote window with one session container against the recording core, on a fake
// clock: what the session models' tests stand on.
#include "recording_core.hpp"
#include "ui_models/session.hpp"
#include "window_fixture.hpp"

namespace ui_models::testing {

struct SessionWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t =
      std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
  std::shared_ptr<FFI> ffi = std::make_shared<FFI>(*t->w);
  ~SessionWindow() {
    ffi.reset();
    t.reset();
  }
};

}  // namespace ui_models::testing
