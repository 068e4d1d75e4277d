// Adding a tab to a remote window that already holds many: "new_remote_desktop" into the
// open window until its tab list names the new peer and the window has drawn the next
// frame, for the 30th tab against the 2nd (the 1st opens the window itself, a different
// cost). A strip that rebuilt every tab on each add would grow with the count.
// Offscreen, over the stand-in core's loopback peers.
#include <benchmark/benchmark.h>

#include <QQuickWindow>

#include <chrono>
#include <memory>
#include <string>

#include "common/app_run_env.hpp"
#include "common/ratio.hpp"
#include "ui_app/app_run.hpp"

namespace {

constexpr int kPeers = 30;

using quillon_bench::spin;

// Slow pictures, so that the frame waited for is the add's and not the next picture's.
std::string scenario() {
  std::string peers;
  for (int i = 1; i <= kPeers; ++i)
    peers += (i > 1 ? "," : "") + std::string(R"({"id": "p)") + std::to_string(i) +
             R"(", "frame_interval_ms": 5000, "displays": [{"width": 320, "height": 200}]})";
  return "{\"peers\": [" + peers + "]}";
}

struct Env : quillon_bench::AppRunEnv {
  Env() : AppRunEnv(scenario()) {}
  QString tabs(std::int64_t id) {
    QFuture<QJsonValue> f = run->windows().bus().call(0, id, QStringLiteral("get_remote_list"));
    spin([&] { return f.isFinished(); });
    return f.resultCount() > 0 ? f.result().toString() : QString();
  }
  // Adds peer p<n> as a tab; the time until the window lists it and has drawn a frame.
  double add(int n) {
    ui_core::CorvellaMultiWindowManager& manager = *run->manager();
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = QStringLiteral("p%1").arg(n);
    const auto start = std::chrono::steady_clock::now();
    manager.newRemoteDesktop(a, true);
    std::int64_t id = 0;
    spin([&] {
      auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
      if (ids.empty() || !run->windows().bus().has_handler(ids.front())) return false;
      id = ids.front();
      return tabs(id).split(',').contains(a.remoteId);
    });
    QQuickWindow* w = run->windows().window(id);
    bool swapped = false;
    if (w) {
      QObject::connect(w, &QQuickWindow::frameSwapped, w, [&swapped] { swapped = true; });
      w->requestUpdate();
      spin([&] { return swapped; });
    }
    return swapped ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

// The n-th tab's add, after n - 1 untimed ones; all closed between repetitions.
void BM_add_nth_tab(benchmark::State& st) {
  Env& e = env();
  const int n = static_cast<int>(st.range(0));
  for (auto _ : st) {
    for (int i = 1; i < n; ++i)
      if (e.add(i) < 0) st.SkipWithError("a tab did not open");
    const double t = e.add(n);
    if (t < 0) st.SkipWithError("the timed tab did not open");
    st.SetIterationTime(t);
    e.run->manager()->closeAllSubWindows();
    spin([&] { return e.run->manager()->findWindowsByType(ui_core::WindowType::RemoteDesktop).empty(); });
    QCoreApplication::processEvents();
  }
}

}  // namespace

BENCHMARK(BM_add_nth_tab)->Arg(2)->Arg(30)->Repetitions(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("tab_add_30th_vs_2nd", "BM_add_nth_tab/30/iterations:1/repeats:20/manual_time_median",
                           "BM_add_nth_tab/2/iterations:1/repeats:20/manual_time_median",
                           quillon_bench::Better::Lower, "target <= 2");
  return quillon_bench::run_interleaved(argc, argv);
}
