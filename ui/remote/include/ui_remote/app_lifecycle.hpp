#pragma once
// The application's lifecycle as the pages see it: Qt's application state (active,
// inactive, hidden, suspended) as resumed, inactive, hidden and paused, and the
// application's end as detached.
#include <QObject>

#include <functional>
#include <optional>

#include "ui_remote/keyboard_grab.hpp"

namespace ui_remote {

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

// Calls `changed` with every new state of the running application; none without one.
class AppLifecycleObserver : public QObject {
  Q_OBJECT
 public:
  explicit AppLifecycleObserver(std::function<void(AppLifecycleState)> changed);
  // The state now; none before the application exists.
  static std::optional<AppLifecycleState> current();

 private:
  std::function<void(AppLifecycleState)> changed_;
};

}  // namespace ui_remote
