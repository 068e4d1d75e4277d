#pragma once
// Work that runs once, after the next frame the window draws, in the order it was queued.
// Window thread.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/edge_scroll.hpp"

namespace ui_remote {

class AfterFrame : public QObject {
 public:
  explicit AfterFrame(std::unique_ptr<ui_core::FrameTicker> ticker) : ticker_(std::move(ticker)) {}
  void queue(std::function<void()> work);
  // Nothing queued runs any more.
  void cancel();

 private:
  void tick();
  std::unique_ptr<ui_core::FrameTicker> ticker_;
  std::vector<std::function<void()>> queued_;
};

}  // namespace ui_remote
