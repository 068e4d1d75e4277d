// Opening a session window: `newRemoteDesktop` in the main window until the new window's
// first frameSwapped (its engine, page, session and first picture), against a fresh
// QQmlEngine showing an empty Window {}. Offscreen, over the stand-in core's loopback peer.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <chrono>
#include <memory>

#include "core_standin/standin.hpp"
#include "common/ratio.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"

namespace {

// Runs the event loop until `done`, for at most 10 s.
bool spin(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

struct Env {
  int argc = 1;
  char name[16] = "ui_core";
  char* argv[2] = {name, nullptr};
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<QGuiApplication> app;
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_app::AppRun> run;
  Env() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    app = std::make_unique<QGuiApplication>(argc, argv);
    auto scenario = core_standin::parse_scenario(
        R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})");
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    run = std::make_unique<ui_app::AppRun>(ui_app::BootKind::Main, QStringList{});
    run->start();
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

void BM_open_session_window(benchmark::State& st) {
  Env& e = env();
  ui_core::CorvellaMultiWindowManager& manager = *e.run->manager();
  for (auto _ : st) {
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = QStringLiteral("one");
    // A new window each time: with open-in-tabs off and no hidden window to reuse.
    manager.newRemoteDesktop(a, true);
    const std::int64_t id = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop).back();
    bool swapped = false;
    QQuickWindow* w = e.run->windows().window(id);
    QObject::connect(w, &QQuickWindow::frameSwapped, w, [&swapped] { swapped = true; });
    if (!spin([&] { return swapped; })) st.SkipWithError("no frame");
    st.PauseTiming();
    manager.closeAllSubWindows();
    spin([&] { return e.run->windows().window(id) == nullptr; });
    QCoreApplication::processEvents();
    st.ResumeTiming();
  }
}

void BM_empty_window_engine(benchmark::State& st) {
  env();
  for (auto _ : st) {
    QQmlEngine engine;
    QQmlComponent c(&engine);
    c.setData("import QtQuick\nimport QtQuick.Window\nWindow { width: 1280; height: 720; visible: true }",
              QUrl(QStringLiteral("qrc:/bench/empty.qml")));
    std::unique_ptr<QQuickWindow> w(qobject_cast<QQuickWindow*>(c.create()));
    bool swapped = false;
    QObject::connect(w.get(), &QQuickWindow::frameSwapped, w.get(), [&swapped] { swapped = true; });
    if (!spin([&] { return swapped; })) st.SkipWithError("no frame");
    st.PauseTiming();
    w.reset();
    st.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_open_session_window)->Repetitions(20)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_empty_window_engine)->Repetitions(20)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("session_window_open", "BM_open_session_window/iterations:1/repeats:20_median",
                           "BM_empty_window_engine/iterations:1/repeats:20_median",
                           quillon_bench::Better::Lower, "target <= 10");
  return quillon_bench::run(argc, argv);
}
