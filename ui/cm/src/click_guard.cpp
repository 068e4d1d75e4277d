#include "ui_cm/click_guard.hpp"

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/window_context.hpp"

namespace ui_cm {

bool is_local_click(std::int64_t click_ms, double remote_click_ms) {
  return static_cast<double>(click_ms) - remote_click_ms > static_cast<double>(kClickWaitMs);
}

bool allowRemoteCMModification(ui_core::WindowContext& w) {
  if (w.optionSync(QStringLiteral("vqk-same-account-control")) == QLatin1String("Y")) return true;
  return w.localOption(QStringLiteral("allow-remote-cm-modification")) == QLatin1String("Y");
}

ClickGuard::ClickGuard(ui_core::WindowContext& w) : w_(w) {
  allowRemote = [this] { return allowRemoteCMModification(w_); };
}

ClickGuard::~ClickGuard() = default;

void ClickGuard::refuse() {
  JVQ_DEBUG(kLogTarget, "a click on the connection manager came from remote input; dropped");
  if (w_.product())
    w_.toasts().showFor(w_.lt(QStringLiteral("正在被远程控制：此窗口只能用本机的鼠标键盘操作"),
                              QStringLiteral("Remote input cannot operate this window, use this computer's mouse and keyboard")),
                        3000, ui_core::ToastKind::Warning);
  emit refused();
}

void ClickGuard::check(std::int32_t connId, std::function<void()> action) {
  if (!action) return;
  if (allowRemote && allowRemote()) {
    action();
    return;
  }
  auto* impl = w_.ffi().impl();
  if (!impl) return refuse();
  const std::int64_t clicked = w_.timers().now_ms();
  QPointer<ClickGuard> self(this);
  bridge::when_done(
      impl->cmCheckClickTime(connId), this,
      [self, clicked, action = std::move(action)]() mutable {
        if (!self) return;
        const std::uint64_t id = self->next_++;
        self->waits_[id] = self->w_.timers().single_shot(
            kClickWaitMs, [self, id, clicked, action = std::move(action)]() mutable {
              if (!self) return;
              auto* impl = self->w_.ffi().impl();
              if (!impl) {
                self->waits_.erase(id);
                return self->refuse();
              }
              // The wait ends with the answer, never inside its own timer's call.
              bridge::when_done(
                  impl->cmGetClickTime(), self,
                  [self, id, clicked, action = std::move(action)](double remote) {
                    self->waits_.erase(id);
                    if (is_local_click(clicked, remote))
                      action();
                    else
                      self->refuse();
                  },
                  [self, id](const std::exception& e) {
                    self->waits_.erase(id);
                    JVQ_DEBUG(kLogTarget, "click time not read: {}", e.what());
                    self->refuse();
                  });
            });
      },
      [self](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "click check failed: {}", e.what());
        self->refuse();
      });
}

}  // namespace ui_cm
