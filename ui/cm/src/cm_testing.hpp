#pragma once
// The connection-manager window for the tests: a "cm" window context whose container holds
// the server model and file log, the page over them and its view in a window.
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "ui_cm/desktop_server_page.hpp"
#include "ui_core/timers.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_cm::testing {

using ui_core::testing::process_until;

struct CmView {
  ui_core::testing::RecordingServices services;
  ui_core::QtTimerFactory qt_timers;
  std::unique_ptr<ui_core::WindowContext> w;
  std::unique_ptr<DesktopServerPage> page;
  std::unique_ptr<QQuickWindow> view;
  std::unique_ptr<QQuickItem> root;

  explicit CmView(ui_core::TimerFactory* timers = nullptr) {
    ui_core::testing::gui_app();
    w = std::make_unique<ui_core::WindowContext>(services.with(timers ? *timers : qt_timers), QStringLiteral("cm"), 0);
    w->global_ffi_factory = ui_models::make_global_ffi;
    QFuture<void> started = w->init();
    process_until([&] { return started.isFinished(); });
  }
  ~CmView() {
    root.reset();
    page.reset();
    view.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w.reset();
  }
  ui_models::ServerModel& server() { return w->globalFFI()->model<ui_models::ServerModel>(*w); }
  ui_models::CmFileModel& files() { return ui_models::CmFileModel::of(*w); }

  // The page made and shown at `size`; false when its view did not load.
  bool open(QSize size = QSize(300, 490)) {
    page = std::make_unique<DesktopServerPage>(*w, server(), &files());
    page->resizeWindow = [this](double width) {
      if (view) view->resize(static_cast<int>(width), view->height());
    };
    view = std::make_unique<QQuickWindow>();
    w->attachWindow(view.get());
    view->resize(size);
    QQmlComponent c(&w->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Cm/DesktopServerPageView.qml")));
    QObject* o = c.isReady() ? c.createWithInitialProperties(
                                   {{QStringLiteral("page"), QVariant::fromValue<QObject*>(page.get())}})
                             : nullptr;
    root.reset(qobject_cast<QQuickItem*>(o));
    if (!root) {
      for (const auto& e : c.errors()) qWarning("%s", qPrintable(e.toString()));
      delete o;
      return false;
    }
    root->setParentItem(view->contentItem());
    root->setSize(size);
    QObject::connect(view.get(), &QWindow::widthChanged, root.get(), [this] { root->setWidth(view->width()); });
    QObject::connect(view.get(), &QWindow::heightChanged, root.get(), [this] { root->setHeight(view->height()); });
    view->show();
    return process_until([&] { return view->isExposed(); });
  }
  QQuickItem* shown(const QString& name) { return ui_core::testing::shown_item(view.get(), name); }
  bool click(const QString& name) {
    QQuickItem* item = nullptr;
    if (!process_until([&] { return (item = shown(name)) != nullptr; })) return false;
    ui_core::testing::click_item(view.get(), item);
    return true;
  }
};

}  // namespace ui_cm::testing
