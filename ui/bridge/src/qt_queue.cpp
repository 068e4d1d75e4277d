#include "bridge/qt_queue.hpp"

#include <QMetaObject>

namespace bridge {

QtWindowQueue::QtWindowQueue() : receiver_(std::make_unique<QObject>()) {}

QtWindowQueue::~QtWindowQueue() = default;

void QtWindowQueue::queue(std::function<void()> task) {
  QMetaObject::invokeMethod(receiver_.get(), std::move(task), Qt::QueuedConnection);
}

}  // namespace bridge
