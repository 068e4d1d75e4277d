/*
 * Turns the key presses and releases that reach a Quick item into input model events, and reports
 * gains and losses of active focus through a callback.
 */
#include "ui_remote/raw_key_focus_scope.hpp"

#include <QKeyEvent>

#include "ui_models/input_model.hpp"
#include "ui_models/key_input.hpp"

namespace ui_remote {

RawKeyFocusScope::RawKeyFocusScope(QQuickItem* parent) : QQuickItem(parent) {
  setObjectName(QStringLiteral("rawkeyFocusNode"));
  setFlag(ItemIsFocusScope, true);
  setFlag(ItemAcceptsInputMethod, false);
}

void RawKeyFocusScope::key(QKeyEvent* e) {
  // Accepted even when no model is set, so the key does not go on to the parent items.
  e->accept();
  if (model_) model_->handleKeyEvent(ui_models::key_event_from_qt(*e), e->nativeModifiers());
}

void RawKeyFocusScope::keyPressEvent(QKeyEvent* e) { key(e); }
void RawKeyFocusScope::keyReleaseEvent(QKeyEvent* e) { key(e); }

void RawKeyFocusScope::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemActiveFocusHasChanged && onFocusChange) onFocusChange(value.boolValue);
}

}  // namespace ui_remote
