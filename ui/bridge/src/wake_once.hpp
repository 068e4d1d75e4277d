#pragma once
// Wakes an object on its own thread once per burst of calls from other threads (a
// texture the core writes frame after frame wakes its view once per pass of the loop).
#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <functional>

namespace bridge {

template <class T>
void wake_once(T* object, std::atomic<bool>& pending, void (T::*signal)()) {
  if (pending.exchange(true)) return;
  // Dropped with the object when it is gone before the queued call runs.
  QMetaObject::invokeMethod(
      object,
      [object, &pending, signal] {
        pending = false;
        std::invoke(signal, object);
      },
      Qt::QueuedConnection);
}

}  // namespace bridge
