#include "ui_remote/app_lifecycle.hpp"

#include <QGuiApplication>

namespace ui_remote {

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive: return AppLifecycleState::resumed;
    case Qt::ApplicationInactive: return AppLifecycleState::inactive;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
  }
  return AppLifecycleState::inactive;
}

AppLifecycleObserver::AppLifecycleObserver(std::function<void(AppLifecycleState)> changed)
    : changed_(std::move(changed)) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  connect(app, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState s) { changed_(lifecycleStateOf(s)); });
  connect(app, &QCoreApplication::aboutToQuit, this, [this] { changed_(AppLifecycleState::detached); });
}

std::optional<AppLifecycleState> AppLifecycleObserver::current() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
  return lifecycleStateOf(QGuiApplication::applicationState());
}

}  // namespace ui_remote
