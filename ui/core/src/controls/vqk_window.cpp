#include "ui_core/vqk_window.hpp"

#include <QPromise>

#include <algorithm>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

void vqkEnsureMainWindowSize(bool uiEnabled, bool incomingOnly, WindowController& window,
                             const std::vector<ScreenInfo>& screens) {
  if (!uiEnabled || incomingOnly) return;
  QSizeF minimum = kVqkMainWindowMinimum;
  QSizeF target = kVqkMainWindowDefault;
  if (!screens.empty() && !screens.front().visibleFrame.isEmpty()) {
    const QSizeF room = screens.front().visibleFrame.size();
    minimum = minimum.boundedTo(room);
    target = target.boundedTo(room);
  }
  window.setMinimumSize(minimum);
  const QSizeF now = window.size();
  if (now.width() < minimum.width() || now.height() < minimum.height()) {
    window.setSize(target);
    window.center();
  }
}

void vqkEnsureMainWindowSize(WindowContext& w, WindowSystem& windows) {
  try {
    WindowController* c = windows.controller(0);
    if (!c) return;
    auto* impl = w.ffi().impl();
    const bool incoming_only =
        impl && bridge::call_guarded(ui_abi::Op::isIncomingOnly, [&] { return impl->isIncomingOnly(); });
    vqkEnsureMainWindowSize(w.product(), incoming_only, *c, windows.screens().list());
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "vqkEnsureMainWindowSize: {}", e.what());
  }
}

VqkMainWindowCloser::VqkMainWindowCloser(WindowSystem& windows, WindowFrames& frames, TimerFactory& timers)
    : windows_(windows), frames_(frames), timers_(timers) {}

QFuture<void> VqkMainWindowCloser::onWindowClose() {
  auto hidden = std::make_shared<QPromise<void>>();
  hidden->start();
  QFuture<void> result = hidden->future();
  std::weak_ptr<int> alive = alive_;
  // A frame that could not be saved does not keep the window on screen.
  frames_.saveWindowPosition(WindowType::Main, std::nullopt, true)
      .onFailed([](const std::exception& e) { JVQ_WARN(kLogTarget, "Error saving window position: {}", e.what()); })
      .then([this, alive, hidden] {
        if (alive.expired()) return;
        WindowController* c = windows_.controller(0);
        if (!c) {
          hidden->finish();
          return;
        }
        if (!c->isFullscreen()) {
          c->hide();
          hidden->finish();
          return;
        }
        c->setFullscreen(false);
        wait_ = timers_.single_shot(kFullscreenExitMs, [this, hidden] {
          if (WindowController* w = windows_.controller(0)) w->hide();
          hidden->finish();
        });
      });
  return result;
}

}  // namespace ui_core
