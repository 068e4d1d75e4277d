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
#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/popup_menu.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/show_menu.hpp"
#include "ui_remote/tab_label_model.hpp"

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

// The window's open popup menu shows the row `label` and a frame was drawn since: the
// entry is pressed only once the user could see it.
bool menu_drawn(QQuickWindow* window, const char* label) {
  const QString row = QStringLiteral("menuItem:%1").arg(QLatin1String(label));
  const QString product = QStringLiteral("vqkMenuRow:%1").arg(QLatin1String(label));
  auto shown = [&] {
    for (QQuickItem* item : items(window))
      if ((item->objectName() == row || item->objectName() == product) && item->isVisible() && item->width() > 0)
        return true;
    return false;
  };
  if (!spin(shown)) return false;
  int frames = 0;
  const auto counted = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
  window->update();
  const bool drawn = spin([&] { return frames > 0; });
  QObject::disconnect(counted);
  return drawn;
}

// Each iteration: from a window with two running sessions, what `prepare` readies untimed
// (null when it cannot), then that action until another window shows a picture.
using Action = std::function<void()>;
void measure(benchmark::State& st, const std::function<Action(QQuickWindow* window)>& prepare) {
  Env& e = env();
  for (auto _ : st) {
    st.PauseTiming();
    ui_core::DesktopTab* bar = nullptr;
    const std::int64_t source = two_sessions(e, bar);
    if (source < 0) {
      st.SkipWithError("no second tab");
      break;
    }
    const Action act = prepare(e.run->windows().window(source));
    if (!act) {
      st.SkipWithError("not started");
      break;
    }
    st.ResumeTiming();
    act();
    if (!another_pictured(e, source)) {
      st.SkipWithError("no picture in the new window");
      break;
    }
    st.PauseTiming();
    close_all(e);
    st.ResumeTiming();
  }
}

// The menu of the first tab, opened as a right click on its label opens it; once it is
// drawn, the press of its "Move tab to new window".
Action move_first_tab(QQuickWindow* window) {
  QQuickItem* label = nullptr;
  if (!spin([&] {
        for (QQuickItem* item : items(window))
          if (item->objectName() == QLatin1String("tabLabel:one")) label = item;
        return label != nullptr;
      }))
    return nullptr;
  auto* model = qobject_cast<ui_remote::TabLabelModel*>(label->property("model").value<QObject*>());
  if (!model) return nullptr;
  const QPointF at = label->mapToScene(QPointF(label->width() / 2, label->height() / 2));
  // Taken once the session reported its connection and the peer is known.
  if (!spin([&] { return model->pointerPress(static_cast<int>(QInputDevice::DeviceType::Mouse), Qt::RightButton, at); }))
    return nullptr;
  ui_remote::MenuRoute* route = nullptr;
  if (!spin([&] { return (route = ui_remote::openMenuOf(*window->contentItem())) != nullptr; })) return nullptr;
  if (!menu_drawn(window, "Move tab to new window")) return nullptr;
  // A classic row holds its content; a product row is tapped itself.
  for (int i = 0; i < route->body()->count(); ++i) {
    ui_remote::PopupMenuEntry* entry = route->body()->entry(i);
    auto* item = qobject_cast<ui_remote::PopupMenuItem*>(entry);
    const QString text = item ? item->content()->text() : entry->property("text").toString();
    if (text != QLatin1String("Move tab to new window")) continue;
    if (item) return [item] { item->content()->press(); };
    return [entry] { QMetaObject::invokeMethod(entry, "tap"); };
  }
  return nullptr;
}

void BM_move_tab_to_new_window(benchmark::State& st) {
  measure(st, move_first_tab);
}

void BM_open_new_session_window(benchmark::State& st) {
  measure(st, [](QQuickWindow*) -> Action {
    // Not in tabs: a window of its own.
    return [] { env().manager().newRemoteDesktop(peer("three"), false); };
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
