#pragma once
// Runs `done` with a finished future on `owner`'s thread; nothing once `owner` went.
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

namespace ui_remote {

template <typename T, typename Done>
void whenFinished(QObject* owner, QFuture<T> future, Done done) {
  auto* watcher = new QFutureWatcher<T>(owner);
  QObject::connect(watcher, &QFutureWatcher<T>::finished, owner, [watcher, done = std::move(done)]() mutable {
    watcher->deleteLater();
    done(watcher->future());
  });
  watcher->setFuture(future);
}

}  // namespace ui_remote
