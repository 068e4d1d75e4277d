#pragma once
// Frames drawn when the test says so: `tick` is what the last `start` asked to run.
#include "ui_core/edge_scroll.hpp"

namespace ui_remote::testing {

struct ManualTicker : ui_core::FrameTicker {
  Tick tick;
  bool on = false;
  void start(Tick t) override {
    tick = std::move(t);
    on = true;
  }
  void stop() override { on = false; }
  bool running() const override { return on; }
};

}  // namespace ui_remote::testing
