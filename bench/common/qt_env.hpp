#pragma once
// A benchmark's Qt application over a stand-in core with its own HOME, so that the
// settings it reads and writes are none of the user's.
#include <QCoreApplication>

#include <memory>

#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"

namespace quillon_bench {

struct StandinApp {
  explicit StandinApp(core_standin::Scenario scenario = {}) : core(std::move(scenario)) {
    core.install();
    impl = std::make_unique<bridge::CorvellaImpl>(window);
  }

  int argc = 1;
  char name[16] = "quillon_bench";
  char* argv[2] = {name, nullptr};
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  QCoreApplication app{argc, argv};
  core_standin::StandinCore core;
  bridge::BridgeWindow window;
  std::unique_ptr<bridge::CorvellaImpl> impl;
};

}  // namespace quillon_bench
