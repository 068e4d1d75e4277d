// Moving a running session's tab to a new window ("Move tab to new window" in its menu,
// until the new window shows the session's first picture) against opening a new session
// window (`newRemoteDesktop` in the main window, until its first picture). Offscreen, over
// the stand-in core's loopback peers. Both start from the same window holding two running
// sessions, which goes on drawing meanwhile; the move joins one of them, the anchor
// connects a third peer anew.
//
// RATIO tab_move_vs_new_window = time to move a tab / time to open a session window
// (lower is better; the target is 1.0 or less).
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <functional>
#include <memory>

#include "bridge/frame_view.hpp"
#include "common/app_run_env.hpp"
#include "common/ratio.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core/desktop_tab.hpp"

namespace {

using quillon_bench::spin;
using ui_core::WindowType;

struct Env : quillon_bench::AppRunEnv {
  Env()
      : AppRunEnv(R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]},
                                {"id": "two", "displays": [{"width": 640, "height": 360}]},
                                {"id": "three", "displays": [{"width": 640, "height": 360}]}]})") {}
  ui_core::CorvellaMultiWindowManager& manager() { return *run->manager(); }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

void collect(QQuickItem* root, QList<QQuickItem*>& out) {
  for (QQuickItem* c : root->childItems()) {
    out << c;
    collect(c, out);
  }
}
QList<QQuickItem*> items(QQuickWindow* window) {
  QList<QQuickItem*> out;
  if (window) collect(window->contentItem(), out);
  return out;
}

// The window shows a session's picture.
bool pictured(QQuickWindow* window) {
  for (QQuickItem* item : items(window))
    if (auto* s = qobject_cast<bridge::FrameSource*>(item->property("source").value<QObject*>()); s && s->frames(0) > 0)
      return true;
  return false;
}

ui_core::DesktopTab* bar_of(QQuickWindow* window) {
  for (QQuickItem* item : items(window))
    if (item->objectName() == QLatin1String("sessionTabs"))
      return qobject_cast<ui_core::DesktopTab*>(item->property("tab").value<QObject*>());
  return nullptr;
}

ui_core::CorvellaMultiWindowManager::SessionArgs peer(const char* id) {
  ui_core::CorvellaMultiWindowManager::SessionArgs a;
  a.remoteId = QString::fromLatin1(id);
  return a;
}

// The windows of remote-desktop sessions, newest last.
std::vector<std::int64_t> remote_windows(Env& e) { return e.manager().findWindowsByType(WindowType::RemoteDesktop); }

void close_all(Env& e) {
  e.manager().closeAllSubWindows();
  spin([&] { return e.run->windows().subWindowIds().empty(); });
  QCoreApplication::processEvents();
}

// A window holding two running sessions, their pictures shown; its ID, and its bar.
std::int64_t two_sessions(Env& e, ui_core::DesktopTab*& bar) {
  e.manager().newRemoteDesktop(peer("one"), true);
  std::int64_t source = -1;
  spin([&] {
    auto ids = remote_windows(e);
    if (ids.empty()) return false;
    source = ids.back();
    return pictured(e.run->windows().window(source));
  });
  e.manager().newRemoteDesktop(peer("two"), true);
  QQuickWindow* window = e.run->windows().window(source);
  bar = nullptr;
  if (!spin([&] { return (bar = bar_of(window)) && bar->rowCount() == 2; })) return -1;
  // Both pictures in and settled.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return source;
}

// A window other than `source` shows a picture.
bool another_pictured(Env& e, std::int64_t source) {
  return spin([&] {
    for (std::int64_t id : remote_windows(e))
      if (id != source && pictured(e.run->windows().window(id))) return true;
    return false;
  });
}

// Each iteration: from a window with two running sessions, `act` until another window
// shows a picture.
void measure(benchmark::State& st, const std::function<bool(ui_core::DesktopTab& bar)>& act) {
  Env& e = env();
  for (auto _ : st) {
    st.PauseTiming();
    ui_core::DesktopTab* bar = nullptr;
    const std::int64_t source = two_sessions(e, bar);
    if (source < 0) st.SkipWithError("no second tab");
    st.ResumeTiming();
    if (!bar || !act(*bar)) st.SkipWithError("not started");
    if (!another_pictured(e, source)) st.SkipWithError("no picture in the new window");
    st.PauseTiming();
    close_all(e);
    st.ResumeTiming();
  }
}

void BM_move_tab_to_new_window(benchmark::State& st) {
  measure(st, [](ui_core::DesktopTab& bar) {
    bar.secondaryPress(0, QPointF(40, 10));
    auto* menu = qobject_cast<ui_core::RightMenu*>(bar.rightMenu());
    const QVariantList entries = menu ? menu->entries() : QVariantList();
    for (int i = 0; i < entries.size(); ++i)
      if (entries[i].toMap().value("text").toString() == QLatin1String("Move tab to new window")) {
        menu->choose(i);
        return true;
      }
    return false;
  });
}

void BM_open_new_session_window(benchmark::State& st) {
  measure(st, [](ui_core::DesktopTab&) {
    // Not in tabs: a window of its own.
    env().manager().newRemoteDesktop(peer("three"), false);
    return true;
  });
}

}  // namespace

BENCHMARK(BM_move_tab_to_new_window)->Repetitions(10)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_new_session_window)->Repetitions(10)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("tab_move_vs_new_window", "BM_move_tab_to_new_window/iterations:1/repeats:10_median",
                           "BM_open_new_session_window/iterations:1/repeats:10_median", quillon_bench::Better::Lower,
                           "time to the first picture, ours / anchor; target <= 1.0");
  return quillon_bench::run(argc, argv);
}
