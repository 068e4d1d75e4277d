#pragma once
// The floating bar of mobile action buttons (back, home, recent apps, hide) of a session
// with an Android peer: the overlay entry with its place and scale, and the part a page
// owns that shows the entry in its overlay while the peer is an Android one, its first
// picture is in and the user has not hidden the bar. Window thread.
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

#include "ui_remote/draggable.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

class BlockableOverlayState;

// The entry of the bar in an overlay layer; its view (DraggableMobileActions.qml) asks for
// a `rebuild` with the overlay's size whenever it is laid out.
class MobileActionsOverlayEntry : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl overlayView READ overlayView CONSTANT)
  Q_PROPERTY(QObject* draggable READ draggableObject CONSTANT)
  Q_PROPERTY(double scale READ scale NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
 public:
  static constexpr double kWidth = 200, kHeight = 45;
  // The bar's scale never goes below this, however small the picture.
  static constexpr double kMinScale = 0.85;
  // How far above the bottom edge the bar starts, in bar-scaled pixels.
  static constexpr double kDefaultLift = 125;

  MobileActionsOverlayEntry(ui_models::FFI& ffi, DraggableKeyPosition& position, std::function<void()> hide);

  QUrl overlayView() const;
  QObject* draggableObject() { return draggable_.get(); }
  Draggable& draggable() { return *draggable_; }
  double scale() const { return scale_; }
  // The dialog manager's flag: the bar is drawn only while the user has not hidden it.
  bool shown() const;

  // The bar placed for an overlay of that size: scaled by twice the canvas's scale (at
  // least 0.85), at its stored place pulled into the view, or centred near the bottom.
  Q_INVOKABLE void rebuild(double width, double height);
  Q_INVOKABLE void back();
  Q_INVOKABLE void home();
  Q_INVOKABLE void apps();
  Q_INVOKABLE void hide();

 signals:
  void changed();

 private:
  QPointer<ui_models::FFI> ffi_;
  QPointer<DraggableKeyPosition> position_;
  std::function<void()> hide_;
  std::unique_ptr<Draggable> draggable_;
  double scale_ = 1;
};

// `hide`: what the bar's hide button does.
std::unique_ptr<MobileActionsOverlayEntry> makeMobileActionsOverlayEntry(std::function<void()> hide,
                                                                         ui_models::FFI& ffi);

// What a session page owns for the bar: it follows the session (peer platform, first
// picture, the dialog manager's flag) and shows or hides the bar in `overlay`'s layer.
// The page keeps the overlay state alive for as long as this.
class MobileActionsOverlay : public QObject {
  Q_OBJECT
 public:
  MobileActionsOverlay(ui_models::FFI& ffi, BlockableOverlayState& overlay);
  // The bar leaves with the page, its hidden flag not stored.
  ~MobileActionsOverlay() override;

  // Another overlay state (the page made a fresh one): the bar moves there.
  void setOverlay(BlockableOverlayState& overlay);
  // Shows or hides the bar as the session now is.
  void sync();
  bool shown() const { return shown_; }

 private:
  QPointer<ui_models::FFI> ffi_;
  QPointer<BlockableOverlayState> overlay_;
  bool shown_ = false;
};

}  // namespace ui_remote
