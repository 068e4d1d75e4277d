#include "ui_models/monitor.hpp"

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/multi_window.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

void openMonitorInTheSameTab(int display, FFI& ffi, const PeerInfo& pi, bool recordSelection,
                             bool updateCursorPos) {
  const int count = pi.displaysCount();
  if (display == -1 ? count < 1 : (display < 0 || display >= count)) {
    JVQ_WARN(kLogTarget, "open monitor {} of {} displays ignored", display, count);
    return;
  }
  FfiModel& model = *ffi.ffiModel();
  if (recordSelection) {
    model.selectedMonitor = display;
    model.cancelPendingMonitorRestore();
  }
  QList<std::int32_t> shown;
  if (display == -1)
    for (int i = 0; i < count; ++i) shown.push_back(i);
  else
    shown.push_back(display);
  // From all displays to one: the picture of all of them must not stay on screen.
  if (pi.currentDisplay == -1 && display != -1) (void)ffi.imageModel()->update();
  const QUuid session = ffi.session();
  (void)bridge::call_guarded(ui_abi::Op::sessionSwitchDisplay,
                             [&] { return ffi.impl().sessionSwitchDisplay(session, shown); });
  model.switchToNewDisplay(display, ffi.id, updateCursorPos);
}

QFuture<void> openMonitorInNewTabOrWindow(FFI& ffi, int display, const QString& id, const PeerInfo& pi,
                                          std::optional<QRectF> screenRect) {
  ui_core::WindowSystem* windows = ffi.windowHooks.windows;
  if (!windows) {
    JVQ_WARN(kLogTarget, "display {} not opened in a window of its own: no windows here", display);
    return QtFuture::makeReadyFuture();
  }
  const ui_core::WindowType type =
      ffi.connType == ConnType::viewCamera ? ui_core::WindowType::ViewCamera : ui_core::WindowType::RemoteDesktop;
  return ui_core::openMonitorInNewTabOrWindow(windows->bus(), ffi.window().windowId(), type, display, id,
                                              pi.displaysCount(), screenRect);
}

}  // namespace ui_models
