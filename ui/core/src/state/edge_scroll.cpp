#include "ui_core/edge_scroll.hpp"

#include <QQuickWindow>

namespace ui_core {

void QuickFrameTicker::start(Tick tick) {
  stop();
  if (!window_) return;
  clock_.start();
  connection_ = QObject::connect(window_, &QQuickWindow::afterAnimating, window_, [this, tick = std::move(tick)] {
    tick(std::chrono::microseconds(clock_.nsecsElapsed() / 1000));
    if (window_) window_->update();  // the next frame comes even when nothing else changed
  });
  window_->update();
}

void QuickFrameTicker::stop() {
  if (connection_) QObject::disconnect(connection_);
  connection_ = {};
}

void EdgeScrollFallbackState::start() {
  if (ticker_.running()) return;
  first_tick_ = true;
  ticker_.start([this](std::chrono::microseconds elapsed) { tick(elapsed); });
}

void EdgeScrollFallbackState::tick(std::chrono::microseconds elapsed) {
  if (first_tick_) {
    first_tick_ = false;
    previous_ = elapsed;
    return;
  }
  // Whole milliseconds since the last frame, against a 60 Hz frame.
  const auto ms = (elapsed - previous_).count() / 1000;
  previous_ = elapsed;
  perform_(velocity * (static_cast<double>(ms) * 0.1 / 16.666666666666668));
}

}  // namespace ui_core
