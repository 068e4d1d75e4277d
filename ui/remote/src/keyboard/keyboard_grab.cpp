#include "ui_remote/keyboard_grab.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/tabs.hpp"
#include "ui_models/input_model.hpp"

namespace ui_remote {

QString lifecycleStateName(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed: return QStringLiteral("resumed");
    case AppLifecycleState::inactive: return QStringLiteral("inactive");
    case AppLifecycleState::hidden: return QStringLiteral("hidden");
    case AppLifecycleState::paused: return QStringLiteral("paused");
    case AppLifecycleState::detached: return QStringLiteral("detached");
  }
  return {};
}

bool isSelectedTab(const ui_core::DesktopTabController* tabs, const QString& id) {
  if (!tabs) return true;
  const ui_core::TabInfo* selected = tabs->selectedTab();
  return selected && selected->key == id;
}

KeyboardGrab::KeyboardGrab(GrabHost& host, std::optional<AppLifecycleState> lifecycle)
    : host_(host), lifecycle_(lifecycle) {}

KeyboardGrab::~KeyboardGrab() = default;

bool KeyboardGrab::isMacOSKeyboardContextActive() const {
  return host_.windowFocused() && !window_blurred_ && host_.isSelectedTab();
}

void KeyboardGrab::leaveInput() {
  if (!input_entered_) return;
  host_.enterOrLeave(false);
  input_entered_ = false;
}

void KeyboardGrab::syncMacOSKeyboardGrab(bool reassert, bool allowInactiveLifecycle) {
  const bool lifecycle_holds =
      !allowInactiveLifecycle && lifecycle_ && *lifecycle_ != AppLifecycleState::resumed;
  const bool unwanted = lifecycle_holds || !isMacOSKeyboardContextActive() || input_released_ ||
                        host_.middleBlocked() || !cursorOverImage.value();
  const bool wanted = !unwanted && !grab_suspended_;

  const bool has_focus = host_.hasKeyFocus();
  const bool entered = wanted && has_focus;
  if (entered != input_entered_ || (entered && reassert)) host_.enterOrLeave(entered);
  input_entered_ = entered;

  if (!wanted) {
    pending_allow_inactive_lifecycle_ = false;
    if (has_focus) host_.unfocusKey();
  } else if (has_focus) {
    pending_allow_inactive_lifecycle_ = false;
  } else {
    // The focus-change handler completes the entry once the focus arrives.
    pending_allow_inactive_lifecycle_ = allowInactiveLifecycle;
    host_.requestKeyFocus();
  }
}

void KeyboardGrab::onFocusChange(bool focused) {
  JVQ_INFO(kLogTarget, "onFocusChange(window active:{}) {}", !window_blurred_, focused);
  onMacOSFocusChange();
}

void KeyboardGrab::onMacOSFocusChange() {
  if (host_.hasKeyFocus()) {
    const bool allow = std::exchange(pending_allow_inactive_lifecycle_, false);
    if (allow && isMacOSKeyboardContextActive()) grab_suspended_ = false;
    syncMacOSKeyboardGrab(false, allow);
    return;
  }
  leaveInput();
  // The focus went elsewhere inside the focused window and selected tab: the user
  // re-engages by entering or pressing on the image, or by focusing the window again.
  if (isMacOSKeyboardContextActive()) grab_suspended_ = true;
}

void KeyboardGrab::onMacOSTabStateChanged() {
  if (host_.isSelectedTab()) {
    QPointer<KeyboardGrab> self(this);
    host_.post([self] {
      if (self) self->syncMacOSKeyboardGrab(true);
    });
    return;
  }
  focus_recovery_.cancel();
  syncMacOSKeyboardGrab();
}

void KeyboardGrab::didChangeAppLifecycleState(AppLifecycleState state) {
  if (lifecycle_ == state) return;
  lifecycle_ = state;
  if (state == AppLifecycleState::resumed)
    syncMacOSKeyboardGrab(true);
  else
    leaveInput();  // the focus stays where it is
  const std::optional<int> pending = focus_recovery_.pending();
  if (!pending) return;
  switch (state) {
    case AppLifecycleState::inactive:
    case AppLifecycleState::resumed: scheduleMacOSKeyboardAfterFullScreen(*pending); break;
    case AppLifecycleState::paused:
    case AppLifecycleState::detached: focus_recovery_.cancel(); break;
    case AppLifecycleState::hidden: break;
  }
}

void KeyboardGrab::queueMacOSKeyboardAfterFullScreen(bool allowHiddenLifecycle) {
  const int token = focus_recovery_.queue();
  if (lifecycle_ == AppLifecycleState::paused || lifecycle_ == AppLifecycleState::detached) {
    focus_recovery_.cancel();
    return;
  }
  scheduleMacOSKeyboardAfterFullScreen(token, allowHiddenLifecycle);
}

void KeyboardGrab::scheduleMacOSKeyboardAfterFullScreen(int token, bool allowHiddenLifecycle) {
  // Two steps after the trigger, so that the system has finished moving the focus.
  QPointer<KeyboardGrab> self(this);
  host_.afterNextFrame([self, token, allowHiddenLifecycle] {
    if (!self) return;
    std::erase_if(self->restore_timers_, [](const auto& t) { return !t->active(); });
    self->restore_timers_.push_back(self->host_.timers().single_shot(0, [self, token, allowHiddenLifecycle] {
      if (self) self->restoreMacOSKeyboardAfterFullScreen(token, allowHiddenLifecycle);
    }));
  });
}

void KeyboardGrab::restoreMacOSKeyboardAfterFullScreen(int token, bool allowHiddenLifecycle) {
  if (focus_recovery_.pending() != token) return;
  // Hidden: the token stays pending for a later lifecycle change.
  if (!allowHiddenLifecycle && lifecycle_ == AppLifecycleState::hidden) return;
  const bool context = isMacOSKeyboardContextActive();
  // After a window focus in full screen the pointer is taken to be over the image
  // although no entry came.
  const bool adopt = !cursorOverImage.value() && allowHiddenLifecycle && host_.fullScreen() && context;
  const bool proceed = context && !host_.middleBlocked() && (cursorOverImage.value() || adopt);
  if (!focus_recovery_.consume(token) || !proceed) return;
  if (adopt) cursorOverImage.set(true);
  grab_suspended_ = false;
  host_.refreshInputSource();
  syncMacOSKeyboardGrab(true, true);
}

void KeyboardGrab::releaseMacOSRemoteInput() {
  focus_recovery_.cancel();
  pending_allow_inactive_lifecycle_ = false;
  input_released_ = true;
  grab_suspended_ = true;
  host_.enterOrLeave(false);
  input_entered_ = false;
  host_.unfocusKey();
}

void KeyboardGrab::enterView() {
  cursorOverImage.set(true);
  grab_suspended_ = false;
  host_.refreshInputSource();
  syncMacOSKeyboardGrab(true, true);
}

void KeyboardGrab::leaveView() {
  cursorOverImage.set(false);
  syncMacOSKeyboardGrab();
}

void KeyboardGrab::onPointerDown(bool imageRegion) {
  if (window_blurred_) {
    JVQ_INFO(kLogTarget, "Unexpected status: onPointerDown is triggered while the remote window is in blur status");
    window_blurred_ = false;
  }
  if (!imageRegion) return;
  if (!host_.windowFocused()) host_.setWindowFocused(true);
  cursorOverImage.set(true);
  grab_suspended_ = false;
  const QString source = host_.refreshInputSource();
  syncMacOSKeyboardGrab(source != QLatin1String(ui_models::kInputSourceUi), true);
}

void KeyboardGrab::onWindowFocus() {
  window_blurred_ = false;
  host_.refreshInputSource();
  host_.setWindowFocused(true);
  const bool relative = host_.relativeMouseMode();
  if (host_.fullScreen() && !relative) queueMacOSKeyboardAfterFullScreen(true);
  if (relative) {
    if (!host_.middleBlocked()) {
      cursorOverImage.set(true);
      grab_suspended_ = false;
    }
    host_.inputWindowFocus();
  }
  syncMacOSKeyboardGrab(true, true);
}

void KeyboardGrab::onWindowBlur() {
  window_blurred_ = true;
  focus_recovery_.cancel();
  grab_suspended_ = true;
  host_.setWindowFocused(false);
  syncMacOSKeyboardGrab();
  if (host_.relativeMouseMode()) host_.inputWindowBlur();
}

void KeyboardGrab::onWindowMinimize() {
  focus_recovery_.cancel();
  window_blurred_ = true;
  cursorOverImage.set(false);
  host_.setWindowFocused(false);
  syncMacOSKeyboardGrab();
  if (host_.relativeMouseMode()) host_.inputWindowBlur();
}

}  // namespace ui_remote
