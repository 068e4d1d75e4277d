// One toggle of a settings check box on the stand-in core's local store (the write
// awaited, the option read again, the shown value set and the row's update called),
// against the bare awaited mainSetLocalOption then mainGetLocalOption of the same key.
// Offscreen, in a window of its own HOME.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <functional>
#include <memory>

#include "common/ratio.hpp"
#include "controls/controls.hpp"
#include "core_standin/standin.hpp"
#include "testing/testing.hpp"
#include "window_fixture.hpp"

namespace {

// Runs the event loop until `done`, for at most 10 s.
bool spin(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

const QString kKey = QStringLiteral("enable-tcp-punch");

struct Env {
  int argc = 1;
  char name[24] = "option_toggle_bench";
  char* argv[2] = {name, nullptr};
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<QGuiApplication> app;
  std::unique_ptr<core_standin::StandinCore> core;
  ui_core::testing::RecordingServices services;
  ui_core::QtTimerFactory timers;
  std::unique_ptr<ui_core::WindowContext> w;
  Env() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
    core = std::make_unique<core_standin::StandinCore>(core_standin::Scenario{});
    core->install();
    w = std::make_unique<ui_core::WindowContext>(services.with(timers), QStringLiteral("main"), 0);
    QFuture<void> started = w->init();
    spin([&] { return started.isFinished(); });
  }
};

Env& env() {
  static Env e;
  return e;
}

void BM_option_check_box_toggle(benchmark::State& st) {
  Env& e = env();
  int updates = 0;
  ui_settings::OptionCheckBox::Options o;
  o.isServer = false;
  o.update = [&](bool) { ++updates; };
  ui_settings::OptionCheckBox box(*e.w, QStringLiteral("Enable TCP hole punching"), kKey, o, {});
  int flips = 0;
  for (auto _ : st) {
    const bool before = box.value();
    QFuture<void> f = box.change(!before);
    spin([&] { return f.isFinished(); });
    flips += box.value() != before;
  }
  if (flips != updates || flips == 0) st.SkipWithError("a toggle did not show what the store holds");
}

void BM_set_then_get_local_option(benchmark::State& st) {
  Env& e = env();
  bridge::CorvellaImpl& impl = *e.w->ffi().impl();
  bool on = true;
  int flips = 0;
  for (auto _ : st) {
    on = !on;
    QFuture<void> f = impl.mainSetLocalOption(kKey, on ? QStringLiteral("") : QStringLiteral("N"));
    spin([&] { return f.isFinished(); });
    flips += (impl.mainGetLocalOption(kKey) == QLatin1String("N")) != on;
  }
  if (flips == 0) st.SkipWithError("the store kept nothing");
}

}  // namespace

BENCHMARK(BM_option_check_box_toggle)->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_set_then_get_local_option)->Unit(benchmark::kMicrosecond)->Repetitions(10);

int main(int argc, char** argv) {
  env();
  quillon_bench::add_ratio("option_toggle", "BM_option_check_box_toggle/repeats:10_median",
                           "BM_set_then_get_local_option/repeats:10_median", quillon_bench::Better::Lower,
                           "a settings check box toggled on the local store, vs an awaited set then get of the option");
  return quillon_bench::run_interleaved(argc, argv);
}
