#pragma once
// The keyboard focus over the remote image: a focus scope that is its own focus node and
// hands every key press and release to the session's InputModel, reported as handled, so
// that no key travels further up the window while the image has the focus. The page puts
// its desktop area (the image with its pointer regions) inside; a PointerRegion there is
// set with setOwnsKeyboard(false), so the keys come here and the focus and the entered
// state stay the keyboard grab's to give. Window thread only.
#include <QPointer>
#include <QQuickItem>

#include <functional>

namespace ui_models {
class InputModel;
}

namespace ui_remote {

class RawKeyFocusScope : public QQuickItem {
  Q_OBJECT
 public:
  explicit RawKeyFocusScope(QQuickItem* parent = nullptr);

  void setInputModel(ui_models::InputModel* model) { model_ = model; }
  // Called with the new focus value whenever the scope gains or loses the active focus.
  std::function<void(bool)> onFocusChange;

  bool hasKeyFocus() const { return hasActiveFocus(); }
  void requestKeyFocus() { forceActiveFocus(Qt::OtherFocusReason); }
  void unfocusKey() { setFocus(false, Qt::OtherFocusReason); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void key(QKeyEvent* e);
  QPointer<ui_models::InputModel> model_;
};

}  // namespace ui_remote
