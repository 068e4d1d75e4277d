#pragma once
// The region around a session's picture whose mouse cursor is the one shown over it: none
// of its own, hidden, the peer's cursor shape or the forbidden sign, each made at the
// desktop cursor scale and registered once per scale. It takes no input. Window thread;
// the choice is pure.
#include <QQuickItem>

#include "ui_core/custom_cursors.hpp"

namespace ui_models {
class CursorModel;
}

namespace ui_remote {

enum class CursorChoice {
  none,  // the cursor of what lies beneath
  hidden,
  custom,     // the peer's cursor shape (the default while it is unknown)
  forbidden,  // the peer takes no input from here
};

struct CursorChoiceInput {
  bool cursorOverImage = false, keyboardEnabled = true, remoteCursorMoved = false;
  bool cursorEmbedded = false, relativeMouseMode = false;
};
CursorChoice cursorChoice(const CursorChoiceInput& in);

class CursorRegion : public QQuickItem {
  Q_OBJECT
 public:
  explicit CursorRegion(QQuickItem* parent = nullptr);
  // `model` registers its shapes with this region's cursors; it outlives the region or
  // is told otherwise (setFacility(nullptr)).
  void setCursorModel(ui_models::CursorModel* model);
  void choose(CursorChoice choice, double scale);
  CursorChoice choice() const { return choice_; }
  ui_core::CustomCursors& cursors() { return cursors_; }

 private:
  ui_models::CursorModel* model_ = nullptr;
  ui_core::CustomCursors cursors_;
  CursorChoice choice_ = CursorChoice::none;
};

}  // namespace ui_remote
