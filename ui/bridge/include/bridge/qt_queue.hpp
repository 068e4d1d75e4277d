#pragma once
// The window queue of a Qt window: tasks run on the thread of a receiver object the
// queue owns, through queued calls (which Qt runs in the order they were posted).
// Destroying the receiver drops the calls still pending, and with them their messages.
#include <QObject>
#include <memory>

#include "bridge/ports.hpp"

namespace bridge {

class QtWindowQueue : public WindowQueue {
 public:
  // The receiver lives on the calling thread (the window's thread).
  QtWindowQueue();
  ~QtWindowQueue() override;
  void queue(std::function<void()> task) override;
  QObject* receiver() const { return receiver_.get(); }

 private:
  std::unique_ptr<QObject> receiver_;
};

}  // namespace bridge
