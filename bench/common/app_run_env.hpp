#pragma once
// The app's main window over the stand-in core and its loopback peers, offscreen, for the
// benchmarks that open session windows and tabs in it.
#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core_standin/standin.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"

namespace quillon_bench {

// Runs the event loop until `done`, for at most 10 s.
inline bool spin(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

struct AppRunEnv {
  int argc = 1;
  char name[16] = "ui_core";
  char* argv[2] = {name, nullptr};
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<QGuiApplication> app;
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_app::AppRun> run;
  // `scenario`: the stand-in's peers and flags.
  explicit AppRunEnv(const std::string& scenario) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    app = std::make_unique<QGuiApplication>(argc, argv);
    auto parsed = core_standin::parse_scenario(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*parsed));
    core->install();
    run = std::make_unique<ui_app::AppRun>(ui_app::BootKind::Main, QStringList{});
    run->start();
  }
};

}  // namespace quillon_bench
