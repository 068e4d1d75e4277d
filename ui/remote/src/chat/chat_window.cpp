/*
 * Shows a session's chat window in the page's overlay layer for as long as the ChatModel wants it.
 * The model's overlayChanged leads to sync, which builds or removes the entry; the entry joins a
 * draggable frame to a ChatPage, and closing it goes through the model, which comes back to sync.
 * In the other direction, hooks let the model read and set whether the overlay blocks the page,
 * and setOverlay moves them when the page's overlay state is replaced.
 */
#include <QQmlEngine>

#include "ui_models/session.hpp"
#include "ui_remote/blockable_overlay.hpp"
#include "ui_remote/chat_page.hpp"
#include "ui_remote/draggable_positions.hpp"

namespace ui_remote {

ChatWindowEntry::ChatWindowEntry(ui_models::FFI& ffi, QPointF initPos) : model_(ffi.chatModel()) {
  ui_core::WindowContext& w = ffi.window();
  DraggableKeyPosition& position = DraggablePositions::of(w).chat;
  // The stored place wins once there is one.
  if (position.isInvalid()) position.update(initPos);
  draggable_ = std::make_unique<Draggable>(position, kWidth, kHeight, false, false);
  QQmlEngine::setObjectOwnership(draggable_.get(), QQmlEngine::CppOwnership);
  QPointer<ui_models::ChatModel> model = model_;
  draggable_->onMoved = [model](QPointF at) {
    if (model) model->setChatWindowPosition(at);
  };
  page_ = std::make_unique<ChatPage>(w, *ffi.chatModel());
  title_ = w.translate(QStringLiteral("Chat"));
  closeTip_ = w.translate(QStringLiteral("Close"));
  connect(ffi.chatModel(), &ui_models::ChatModel::chatWindowFocusedChanged, this, &ChatWindowEntry::focusedChanged);
  QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

ChatWindowEntry::~ChatWindowEntry() = default;

QUrl ChatWindowEntry::overlayView() const {
  return QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Remote/DraggableChatWindow.qml"));
}

bool ChatWindowEntry::focused() const { return model_ && model_->chatWindowFocused(); }

void ChatWindowEntry::close() {
  if (model_) model_->hideChatWindowOverlay();
}

void ChatWindowEntry::pressed() {
  if (model_) model_->onChatWindowPressed();
}

// The classic look keeps its window here; it just loses the focus.
void ChatWindowEntry::pressedOutside() {
  if (product()) close();
}

ChatWindowOverlay::ChatWindowOverlay(ui_models::FFI& ffi, BlockableOverlayState& overlay)
    : ffi_(&ffi), model_(ffi.chatModel()), overlay_(&overlay) {
  connect(model_.data(), &ui_models::ChatModel::overlayChanged, this, &ChatWindowOverlay::sync);
  hook();
  // The model may already want the window when this object is built, and no signal would follow
  // for that.
  sync();
}

ChatWindowOverlay::~ChatWindowOverlay() {
  // The entry goes first, so a sync caused by hiding finds nothing left to remove. The hooks are
  // cleared last, because hiding still needs them to unblock the page.
  removeEntry();
  if (model_) {
    model_->hideChatWindowOverlay();
    model_->setOverlayState({});
  }
}

void ChatWindowOverlay::hook() {
  if (!model_ || !overlay_) return;
  QPointer<BlockableOverlayState> state = overlay_;
  ui_models::ChatOverlayHooks hooks;
  hooks.setMiddleBlocked = [state](bool v) {
    if (state) state->setMiddleBlocked(v);
  };
  hooks.middleBlocked = [state] { return state && state->middleBlocked(); };
  hooks.attached = [state] { return state && state->layer().attached(); };
  model_->setOverlayState(std::move(hooks));
  // The listener stays with the state; it acts only while this state is the hooked one.
  QPointer<ChatWindowOverlay> self(this);
  overlay_->addMiddleBlockedListener([self, state](bool blocked) {
    if (self && self->model_ && self->overlay_ == state) self->model_->onMiddleBlockedChanged(blocked);
  });
}

void ChatWindowOverlay::setOverlay(BlockableOverlayState& overlay) {
  // Hooking the same state again would add a second listener to it.
  if (&overlay == overlay_) return;
  // Has to be read before removeEntry empties entry_.
  const bool shown = entry_ != nullptr;
  removeEntry();
  overlay_ = &overlay;
  hook();
  // The new state does not know of the block on the old one. It is set after hook, so the new
  // listener passes it on to the model.
  if (shown && model_) overlay.setMiddleBlocked(true);
  sync();
  // The window's new input takes the focus the old one had.
  if (shown && entry_ && model_) model_->requestChatInputFocus();
}

void ChatWindowOverlay::removeEntry() {
  if (!entry_) return;
  // The layer was given a plain pointer, so it has to let go before the entry is deleted.
  if (overlay_) overlay_->layer().remove(entry_.get());
  // The view may still hold it for the rest of this turn.
  entry_.release()->deleteLater();
}

void ChatWindowOverlay::sync() {
  if (!model_ || !ffi_ || !overlay_) return;
  const bool wanted = model_->chatOverlayShown();
  // Nothing to do when the window is already as wanted, so repeated signals do no harm.
  if (wanted == (entry_ != nullptr)) return;
  if (!wanted) return removeEntry();
  entry_ = std::make_unique<ChatWindowEntry>(*ffi_, model_->chatOverlayPosition());
  // The layer shows the entry, while entry_ keeps owning it.
  overlay_->layer().insert(entry_.get());
}

}  // namespace ui_remote
