#include "ui_remote/mobile_actions.hpp"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

#include "bridge/guarded.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"
#include "ui_remote/blockable_overlay.hpp"
#include "ui_remote/draggable_positions.hpp"

namespace ui_remote {

MobileActionsOverlayEntry::MobileActionsOverlayEntry(ui_models::FFI& ffi, DraggableKeyPosition& position,
                                                     std::function<void()> hide)
    : ffi_(&ffi), position_(&position), hide_(std::move(hide)) {
  draggable_ = std::make_unique<Draggable>(position, kWidth, kHeight, false, false);
  QQmlEngine::setObjectOwnership(draggable_.get(), QQmlEngine::CppOwnership);
  connect(&ffi.dialogs(), &ui_core::OverlayDialogManager::mobileActionsChanged, this,
          &MobileActionsOverlayEntry::changed);
}

QUrl MobileActionsOverlayEntry::overlayView() const {
  return QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Remote/DraggableMobileActions.qml"));
}

bool MobileActionsOverlayEntry::shown() const { return ffi_ && ffi_->dialogs().mobileActionsOverlayVisible(); }

void MobileActionsOverlayEntry::rebuild(double width, double height) {
  if (!ffi_ || !position_ || !std::isfinite(width) || !std::isfinite(height)) return;
  const double canvas = ffi_->canvasModel()->scale;
  const double s = std::max(std::isfinite(canvas) ? canvas * 2 : kMinScale, kMinScale);
  if (s != scale_) {
    scale_ = s;
    emit changed();
  }
  if (position_->isInvalid())
    position_->update(QPointF((width - kWidth * s) / 2, height - kDefaultLift * s));
  else
    position_->tryAdjust(kWidth, kHeight, s, QSizeF(width, height));
  draggable_->setSize(kWidth * s, kHeight * s);
  draggable_->build(width, height, width, height);
}

void MobileActionsOverlayEntry::back() {
  if (ffi_) ffi_->inputModel()->touchInput().onMobileBack();
}

void MobileActionsOverlayEntry::home() {
  if (ffi_) ffi_->inputModel()->touchInput().onMobileHome();
}

void MobileActionsOverlayEntry::apps() {
  if (ffi_) ffi_->inputModel()->touchInput().onMobileApps();
}

void MobileActionsOverlayEntry::hide() {
  if (hide_) hide_();
}

std::unique_ptr<MobileActionsOverlayEntry> makeMobileActionsOverlayEntry(std::function<void()> hide,
                                                                         ui_models::FFI& ffi) {
  auto entry = std::make_unique<MobileActionsOverlayEntry>(
      ffi, DraggablePositions::of(ffi.window()).mobileActions, std::move(hide));
  QQmlEngine::setObjectOwnership(entry.get(), QQmlEngine::CppOwnership);
  return entry;
}

MobileActionsOverlay::MobileActionsOverlay(ui_models::FFI& ffi, BlockableOverlayState& overlay)
    : ffi_(&ffi), overlay_(&overlay) {
  ui_core::OverlayDialogManager& dialogs = ffi.dialogs();
  if (!dialogs.store_mobile_actions) {
    ui_core::PlatformFFI* platform = &ffi.window().ffi();
    dialogs.store_mobile_actions = [platform](const QString& v) {
      if (auto* impl = platform->impl())
        (void)bridge::call_guarded(ui_abi::Op::setLocalUiOption,
                                   [&] { return impl->setLocalUiOption(QStringLiteral("showMobileActions"), v); });
    };
  }
  connect(ffi.ffiModel(), &ui_models::FfiModel::changed, this, &MobileActionsOverlay::sync);
  connect(ffi.imageModel(), &ui_models::ImageModel::changed, this, &MobileActionsOverlay::sync);
  QPointer<MobileActionsOverlay> self(this);
  ffi.imageModel()->addCallbackOnFirstImage([self](const QString&) {
    if (self) self->sync();
  });
  sync();
}

MobileActionsOverlay::~MobileActionsOverlay() {
  if (shown_ && ffi_ && overlay_) ffi_->dialogs().showMobileActionsOverlay(overlay_->layer(), nullptr);
}

void MobileActionsOverlay::setOverlay(BlockableOverlayState& overlay) {
  if (&overlay == overlay_) return;
  if (shown_ && ffi_ && overlay_) ffi_->dialogs().showMobileActionsOverlay(overlay_->layer(), nullptr);
  shown_ = false;
  overlay_ = &overlay;
  sync();
}

void MobileActionsOverlay::sync() {
  if (!ffi_ || !overlay_) return;
  ui_models::FfiModel& m = *ffi_->ffiModel();
  const bool wanted = m.pi.isSet && !m.waitForFirstImage && m.pi.platform == QLatin1String("Android");
  if (wanted == shown_) return;
  ui_core::OverlayDialogManager& dialogs = ffi_->dialogs();
  shown_ = wanted;
  if (!wanted) {
    // Gone for now (another peer, or a new connection's first picture awaited); the
    // user's hidden flag stays as it is.
    dialogs.showMobileActionsOverlay(overlay_->layer(), nullptr);
    return;
  }
  QPointer<ui_core::OverlayDialogManager> manager(&dialogs);
  auto hide = [manager] {
    if (manager) manager->setMobileActionsOverlayVisible(false, true, manager->store_mobile_actions);
  };
  dialogs.showMobileActionsOverlay(overlay_->layer(), makeMobileActionsOverlayEntry(hide, *ffi_));
}

}  // namespace ui_remote
