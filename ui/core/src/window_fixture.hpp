#pragma once
// A window for the UI core's QML tests and the gallery: recording services, a window
// context over the installed core, and a QQuickWindow with the window's overlay.
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "ui_core/window_context.hpp"
#include "ui_core_testing.hpp"

namespace ui_core::testing {

struct RecordingServices {
  RecordingUrlLauncher urls;
  RecordingClipboard clipboard;
  RecordingHostChannel host;
  RecordingKeepAwake lock;
  ProcessKeepAwake keep_awake{lock};
  Services with(TimerFactory& timers, bridge::GpuTextureRenderer* gpu_textures = nullptr) {
    return Services{urls, clipboard, host, keep_awake, timers, gpu_textures};
  }
};

// The root view every window of these tests shows: a page and the overlay over it.
inline constexpr const char* kRootQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 720; height: 480; visible: true
  color: UiCore.theme.background
  property alias page: page
  Item { id: page; objectName: "page"; anchors.fill: parent }
  DialogHost { objectName: "host"; backdrop: page }
}
)";

// Every item below `root`, in the visual tree (delegates have no QObject parent).
inline void collect_items(QQuickItem* root, QList<QQuickItem*>& out) {
  for (QQuickItem* c : root->childItems()) {
    out << c;
    collect_items(c, out);
  }
}
inline QList<QQuickItem*> all_items(QQuickItem* root) {
  QList<QQuickItem*> out;
  collect_items(root, out);
  return out;
}

// The content of an open dialog that is not closing, once one is a T (the newest wins);
// null when none is by the deadline.
template <class T>
T* open_dialog_content(OverlayDialogManager& m,
                       std::chrono::seconds deadline = std::chrono::seconds(5)) {
  T* found = nullptr;
  process_until(
      [&] {
        found = nullptr;
        for (const QString& tag : m.tags())
          if (auto* c = qobject_cast<T*>(m.find(tag)->content()); c && !m.find(tag)->closing())
            found = c;
        return found != nullptr;
      },
      deadline);
  return found;
}

struct TestWindow {
  RecordingServices services;
  QtTimerFactory qt_timers;
  std::unique_ptr<WindowContext> w;
  std::unique_ptr<QQuickWindow> view;

  // `gpu_textures`: the process's GPU texture renderer the window's sessions draw through.
  explicit TestWindow(const QString& app_type = QStringLiteral("main"), std::int64_t id = 0,
                      TimerFactory* timers = nullptr, bridge::GpuTextureRenderer* gpu_textures = nullptr) {
    gui_app();
    w = std::make_unique<WindowContext>(services.with(timers ? *timers : qt_timers, gpu_textures), app_type, id);
    QFuture<void> started = w->init();
    process_until([&] { return started.isFinished(); });
  }
  // Loads the root view; false (with the errors printed) when it does not load.
  bool show(const char* qml = kRootQml) {
    QQmlComponent c(&w->engine());
    c.setData(qml, QUrl(QStringLiteral("qrc:/test/root.qml")));
    QObject* o = c.create();
    if (!o) {
      for (const auto& e : c.errors()) qWarning("%s", qPrintable(e.toString()));
      return false;
    }
    view.reset(qobject_cast<QQuickWindow*>(o));
    view->requestActivate();
    return process_until([&] { return view->isExposed(); });
  }
  ~TestWindow() {
    view.reset();
    // Views whose deletion is still pending (a closed popup's) go while their engine is there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w.reset();
  }
};

}  // namespace ui_core::testing
