#include "ui_core/state_global.hpp"

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_core {

void StateGlobal::setFullscreen(bool value, bool procWnd) {
  if (value == fullscreen_) return;
  fullscreen_ = value;
  show_tab_bar_ = !value;
  procFullscreenNative(procWnd);
  emit changed();
}

void StateGlobal::procFullscreenNative(bool procWnd) {
  refreshResizeEdgeSize();
  JVQ_DEBUG(kLogTarget, "fullscreen: {}, resizeEdgeSize: {}", fullscreen_, resize_edge_);
  border_ = fullscreen_ ? 0 : kWindowBorderWidth;
  if (procWnd && set_window_fullscreen_) set_window_fullscreen_(fullscreen_);
  emit changed();
}

double StateGlobal::refreshResizeEdgeSize() {
  resize_edge_ = (fullscreen_ || maximized_) ? 0 : 5.0;
  return resize_edge_;
}

void StateGlobal::setMaximized(bool value) {
  if (fullscreen_ || value == maximized_) return;
  maximized_ = value;
  refreshResizeEdgeSize();
  emit changed();
}

QString StateGlobal::getInputSource(const std::function<QString()>& read_core, bool force) {
  // Read once, also when the core names none: every change of source forces a new read.
  if (!force && input_source_) return *input_source_;
  input_source_ = read_core();
  return *input_source_;
}

void StateGlobal::setLastResolutionGroupValue(const QString& peer, int display,
                                              std::optional<QString> value) {
  resolutions_[peer][display] = std::move(value);
}

std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString& peer,
                                                                int display) const {
  auto p = resolutions_.find(peer);
  if (p == resolutions_.end()) return std::nullopt;
  auto d = p->second.find(display);
  return d == p->second.end() ? std::nullopt : d->second;
}

void StateGlobal::resetLastResolutionGroupValues(const QString& peer) {
  resolutions_[peer].clear();
}

WakelockManager::~WakelockManager() {
  if (enabled_) lock_.release();
}

void WakelockManager::enable(const void* key) {
  if (!option_on_()) return;
  keys_.insert(key);
  if (!enabled_) {
    enabled_ = true;
    lock_.acquire();
  }
}

void WakelockManager::disable(const void* key) {
  keys_.remove(key);
  if (keys_.isEmpty() && enabled_) {
    lock_.release();
    enabled_ = false;
  }
}

void DiReroveduDeraduv::terminate() { channel_.invoke(QStringLiteral("terminate"), {}); }

void DiReroveduDeraduv::changeSystemWindowTheme(SystemWindowTheme theme) {
  channel_.invoke(
      QStringLiteral("setWindowTheme"),
      {{QStringLiteral("themeName"), theme == SystemWindowTheme::light ? "light" : "dark"}});
}

QFuture<bool> DiReroveduDeraduv::bumpMouse(int dx, int dy) {
  return channel_
      .invoke(QStringLiteral("bumpMouse"), {{QStringLiteral("dx"), dx}, {QStringLiteral("dy"), dy}})
      .then([](const QVariant& answer) {
        return answer.isValid() && !answer.isNull() && answer.toBool();
      });
}

}  // namespace ui_core
