#include "ui_remote/blockable_overlay.hpp"

#include <QQmlEngine>

#include "ui_models/session.hpp"

namespace ui_remote {

BlockableOverlayState::BlockableOverlayState(QObject* parent) : QObject(parent) {
  QQmlEngine::setObjectOwnership(&layer_, QQmlEngine::CppOwnership);
}

void BlockableOverlayState::setMiddleBlocked(bool blocked) {
  if (blocked == middle_blocked_) return;
  middle_blocked_ = blocked;
  emit middleBlockedChanged();
  // A listener may add another; that one hears from the next change on.
  const auto listeners = listeners_;
  for (const auto& l : listeners) l(blocked);
}

void BlockableOverlayState::addMiddleBlockedListener(std::function<void(bool)> listener) {
  listeners_.push_back(std::move(listener));
}

void BlockableOverlayState::applyFfi(ui_models::FFI& ffi) {
  ffi.dialogs().setOverlayState(&layer_);
  QPointer<BlockableOverlayState> self(this);
  onBlockedPress = [self] {
    if (self) self->setMiddleBlocked(false);
  };
}

void BlockableOverlayState::pressBlocked() {
  if (onBlockedPress) onBlockedPress();
}

}  // namespace ui_remote
