#pragma once
// Timed edge scrolling of a remote canvas: while the pointer rests at the view's edge, the
// canvas moves by its velocity once per display frame, scaled by the frame's length.
// Window thread.
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>

#include <chrono>
#include <functional>

class QQuickWindow;

namespace ui_core {

// One callback per display frame with the time since the ticker started.
class FrameTicker {
 public:
  using Tick = std::function<void(std::chrono::microseconds elapsed)>;
  virtual ~FrameTicker() = default;
  virtual void start(Tick tick) = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
};

// The frames of a Quick window: after each frame's animations it asks for the next frame.
class QuickFrameTicker : public FrameTicker {
 public:
  explicit QuickFrameTicker(QQuickWindow* window) : window_(window) {}
  ~QuickFrameTicker() override { stop(); }
  void start(Tick tick) override;
  void stop() override;
  bool running() const override { return static_cast<bool>(connection_); }

 private:
  QPointer<QQuickWindow> window_;
  QMetaObject::Connection connection_;
  QElapsedTimer clock_;
};

class EdgeScrollFallbackState {
 public:
  // `perform`: the canvas model's edge scroll by the scaled velocity.
  EdgeScrollFallbackState(std::function<void(QPointF)> perform, FrameTicker& ticker)
      : perform_(std::move(perform)), ticker_(ticker) {}
  ~EdgeScrollFallbackState() { stop(); }

  void start();
  void stop() { ticker_.stop(); }
  // Set by the canvas model before it starts the scroll.
  QPointF velocity;

 private:
  void tick(std::chrono::microseconds elapsed);

  std::function<void(QPointF)> perform_;
  FrameTicker& ticker_;
  std::chrono::microseconds previous_{0};
  bool first_tick_ = true;
};

}  // namespace ui_core
