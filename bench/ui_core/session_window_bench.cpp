// Opening a session window: `newRemoteDesktop` in the main window until the new window's
// first frameSwapped (its engine, page, session and first picture), against a fresh
// QQmlEngine showing an empty Window {}. Offscreen, over the stand-in core's loopback peer.
#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <chrono>
#include <memory>

#include "common/app_run_env.hpp"
#include "common/ratio.hpp"
#include "ui_app/app_run.hpp"

namespace {

using quillon_bench::spin;

struct Env : quillon_bench::AppRunEnv {
  Env() : AppRunEnv(R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})") {}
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
