#include "page/after_frame.hpp"

namespace ui_remote {

void AfterFrame::queue(std::function<void()> work) {
  queued_.push_back(std::move(work));
  if (ticker_ && !ticker_->running()) ticker_->start([this](std::chrono::microseconds) { tick(); });
}

void AfterFrame::cancel() {
  queued_.clear();
  if (ticker_) ticker_->stop();
}

void AfterFrame::tick() {
  std::vector<std::function<void()>> due;
  due.swap(queued_);
  // Stopped after this frame's callback returned: the ticker's callback is running now.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (queued_.empty() && ticker_) ticker_->stop();
      },
      Qt::QueuedConnection);
  for (auto& work : due) work();
}

}  // namespace ui_remote
