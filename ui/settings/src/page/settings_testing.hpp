/*
 * Builds a window context, loads the settings page's QML into a real window and lets a test find
 * and click items by object name. The constructor readies the context and registers the QML
 * module; open must succeed before the page or its items are asked for. A core has to be installed
 * beforehand, as the context is started against it. The tab keys are process-wide and are cleared
 * at both ends of a view's life.
 */
#pragma once
// The settings page in a window of its own over the installed (recording or stand-in)
// core, for the view tests and the screenshots.
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "ui_settings/settings_page.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_settings::testing {

struct SettingsView {
  ui_core::testing::RecordingServices services;
  ui_core::QtTimerFactory qt_timers;
  // Declared after the services and timers it is built from, and before the window and root item,
  // which are destroyed ahead of it.
  std::unique_ptr<ui_core::WindowContext> w;
  std::unique_ptr<QQuickWindow> view;
  std::unique_ptr<QQuickItem> root;

  explicit SettingsView(ui_core::TimerFactory* timers = nullptr) {
    ui_core::testing::gui_app();
    reset_tab_keys_for_testing();
    w = std::make_unique<ui_core::WindowContext>(services.with(timers ? *timers : qt_timers), QStringLiteral("main"), 0);
    QFuture<void> started = w->init();
    ui_core::testing::process_until([&] { return started.isFinished(); });
    register_settings_module();
  }
  ~SettingsView() {
    root.reset();
    view.reset();
    // Objects marked with deleteLater go now, while the context and its engine still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w.reset();
    reset_tab_keys_for_testing();
  }
  bool open(const QString& initial, QSize size = QSize(900, 640)) {
    view = std::make_unique<QQuickWindow>();
    w->attachWindow(view.get());
    view->resize(size);
    view->setColor(w->theme().background());
    QQmlComponent c(&w->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Settings/DesktopSettingPage.qml")));
    QObject* o = c.isReady() ? c.createWithInitialProperties({{QStringLiteral("initialPage"), initial}}) : nullptr;
    root.reset(qobject_cast<QQuickItem*>(o));
    // Null when the component is not ready, creation failed or the object is no item. Since root
    // then owns nothing, the object is deleted by hand; deleting null does nothing.
    if (!root) {
      for (const auto& e : c.errors()) qWarning("%s", qPrintable(e.toString()));
      delete o;
      return false;
    }
    root->setParentItem(view->contentItem());
    root->setSize(size);
    view->show();
    return ui_core::testing::process_until([&] { return view->isExposed(); });
  }
  SettingsPageState* page() const {
    return root ? qobject_cast<SettingsPageState*>(root->property("settings").value<QObject*>()) : nullptr;
  }
  QQuickItem* shown(const QString& name) { return ui_core::testing::shown_item(view.get(), name); }
  bool click(const QString& name) {
    QQuickItem* item = nullptr;
    // Waits up to five seconds for the item, so a row that is built late can still be clicked.
    if (!ui_core::testing::process_until([&] { return (item = shown(name)) != nullptr; }, std::chrono::seconds(5)))
      return false;
    ui_core::testing::click_item(view.get(), item);
    return true;
  }
};

}  // namespace ui_settings::testing
