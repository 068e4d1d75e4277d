#pragma once
// The item over the remote image that feeds a session's InputModel: hover, every mouse
// button, the wheel and trackpad phases, pinch gestures and, while it has the focus, keys.
// Qt reports a second button as a press carrying both; the peer is told the first button
// as a press, further ones as moves with the new mask, the last release as a release.
// In a camera view it only pans the canvas on hover. Window thread only.
#include <QPointer>
#include <QQuickItem>

#include <functional>

#include "ui_models/input_model.hpp"

class QNativeGestureEvent;

namespace ui_models {

class PointerRegion : public QQuickItem {
  Q_OBJECT
 public:
  explicit PointerRegion(QQuickItem* parent = nullptr);

  // The model holds relative mode's pointer at this region's centre and learns its size.
  void setInputModel(InputModel* model);
  void setCamera(bool camera) { camera_ = camera; }
  bool camera() const { return camera_; }
  // Runs before the press reaches the model (the page takes the keyboard focus there).
  std::function<void()> onPointerDown;
  // False under a page's keyboard grab and its key focus scope: a press leaves the focus
  // alone, keys pass on to the scope, and entry and exit leave InputModel::enterOrLeave
  // to the grab.
  void setOwnsKeyboard(bool owns) { owns_keyboard_ = owns; }

 protected:
  bool event(QEvent* e) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void hoverEnterEvent(QHoverEvent* e) override;
  void hoverMoveEvent(QHoverEvent* e) override;
  void hoverLeaveEvent(QHoverEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  PointerInput pointer_of(const QSinglePointEvent& e, int buttons) const;
  void gesture(const QNativeGestureEvent& e);

  QPointer<InputModel> model_;
  bool camera_ = false;
  bool owns_keyboard_ = true;
  int held_ = 0;  // the buttons Qt reported held
  QPointF last_position_;
  double pinch_scale_ = 1.0;
};

}  // namespace ui_models
