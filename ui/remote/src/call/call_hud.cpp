#include "ui_remote/call_hud.hpp"

#include "bridge/guarded.hpp"
#include "remote_items.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

using ui_abi::Op;
using ui_models::VoiceCallModel;
using ui_models::VoiceCallStatus;

VqkCallHud::VqkCallHud(ui_models::FFI& ffi, QQuickItem* parent) : ffi_(&ffi) {
  QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
  connect(&VoiceCallModel::of(ffi), &VoiceCallModel::changed, this, &VqkCallHud::update);
  update();
  if (!parent) return;
  item_ = make_remote_item(ffi.window().engine(), "VqkCallHudView.qml",
                           {{QStringLiteral("hud"), QVariant::fromValue<QObject*>(this)}});
  if (item_) {
    // Over the picture, the input regions and the quality monitor of the same parent.
    item_->setZ(210);
    item_->setParentItem(parent);
  }
}

VqkCallHud::~VqkCallHud() { item_.reset(); }

void VqkCallHud::update() {
  if (!ffi_) return;
  const VoiceCallStatus status = VoiceCallModel::of(*ffi_).status();
  std::optional<ui_models::CallHudCard> card = ui_models::callHudCard(ffi_->window(), status, ffi_->id);
  if (status == status_ && card_.has_value() == card.has_value()) return;
  status_ = status;
  card_ = std::move(card);
  // The running call's card counts from the moment it shows.
  if (card_ && card_->showTimer) {
    if (!timer_) timer_ = std::make_unique<ui_models::CallTimer>(ffi_->window().timers());
  } else {
    timer_.reset();
  }
  emit changed();
}

void VqkCallHud::hangUp() {
  if (!ffi_) return;
  ui_models::FFI* ffi = ffi_.data();
  const QUuid s = ffi->session();
  // The status changes when the peer's event says so.
  (void)bridge::call_guarded(Op::sessionCloseVoiceCall, [&] { return ffi->impl().sessionCloseVoiceCall(s); });
}

}  // namespace ui_remote
