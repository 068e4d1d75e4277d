/*
 * Picks the kind of local cursor for the region over the picture, then sets it on the item. Custom
 * and forbidden cursors are built through the cache this item shares with its cursor model, so
 * they need a model; without one the platform's cursors are used.
 */
#include "ui_remote/cursor_region.hpp"

#include "ui_models/cursor_model.hpp"

namespace ui_remote {

CursorChoice cursorChoice(const CursorChoiceInput& in) {
  if (!in.cursorOverImage)
    return in.keyboardEnabled && in.remoteCursorMoved ? CursorChoice::hidden : CursorChoice::none;
  if (in.cursorEmbedded || in.relativeMouseMode) return CursorChoice::hidden;
  if (in.keyboardEnabled) return in.remoteCursorMoved ? CursorChoice::hidden : CursorChoice::custom;
  return CursorChoice::forbidden;
}

CursorRegion::CursorRegion(QQuickItem* parent) : QQuickItem(parent) {
  setObjectName(QStringLiteral("cursorRegion"));
}

void CursorRegion::setCursorModel(ui_models::CursorModel* model) {
  // The old model is detached before the new one is attached, so passing the same model twice
  // leaves it attached, and null leaves none.
  if (model_) model_->setFacility(nullptr);
  model_ = model;
  if (model_) model_->setFacility(&cursors_);
}

void CursorRegion::choose(CursorChoice choice, double scale) {
  choice_ = choice;
  ui_core::ShownCursor shown;
  switch (choice) {
    case CursorChoice::none:
      unsetCursor();
      return;
    case CursorChoice::hidden:
      setCursor(Qt::BlankCursor);
      return;
    case CursorChoice::custom:
      if (model_) {
        // Until the model has a cursor of its own, the predefined default is built instead.
        const ui_core::CursorData* data = model_->currentData();
        shown = ui_core::build_cursor_of_cache(
            cursors_, *model_, data ? data : &ui_models::preDefaultCursor().data, scale);
      }
      break;
    case CursorChoice::forbidden:
      if (model_)
        shown = ui_core::build_cursor_of_cache(cursors_, *model_,
                                               &ui_models::preForbiddenCursor().data, scale);
      break;
  }
  if (shown)
    setCursor(*shown);
  else if (choice == CursorChoice::forbidden)
    setCursor(Qt::ForbiddenCursor);  // the sign could not be made: the platform's own
  else
    unsetCursor();
}

}  // namespace ui_remote
