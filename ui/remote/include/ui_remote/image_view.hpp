#pragma once
// The image view of one session page: each shown display's picture where ImageLayout puts
// it (the view itself below the tab bar, inside the window's border), scroll views with
// 12-pixel bars while the picture overflows and the scroll style does not follow the
// pointer, the pointer and touch regions over the pictures, the cursor region that
// chooses the local mouse cursor over them, and the peer's cursor painted while the peer
// moves it. Before the first picture one waiting display fills the view. The whole view
// is a preview capture: when it leaves its window, the last pictures are saved as the
// peer's desktop preview. Window thread.
//
// The page owns the view and sets the observables below; the view reads the session's
// models itself.
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <map>
#include <memory>

#include "ui_core/edge_scroll.hpp"
#include "ui_core/previews.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/pointer_region.hpp"
#include "ui_models/session.hpp"
#include "ui_models/touch_region.hpp"
#include "ui_remote/cursor_paint.hpp"
#include "ui_remote/cursor_region.hpp"
#include "ui_remote/cursor_scale.hpp"
#include "ui_remote/image_layout.hpp"

class QQmlEngine;

namespace ui_remote {

// Quillon.Remote's types and views, registered once per process before the first view.
void register_remote_module();

class ImageView : public QObject, public ui_models::ScrollViews {
  Q_OBJECT
 public:
  // `area`: the page's item the view is placed in (the window's contents); `display`: the
  // display the tab opened with, shown until the peer's displays are known; `camera`: a
  // camera view (its regions only pan, no cursor of the peer's, no Linux scale rules).
  ImageView(QQmlEngine& engine, ui_models::FFI& ffi, QQuickItem* area, int display,
            bool camera = false);
  ~ImageView() override;

  // The view, a ui_core::PreviewCapture; null when its items could not be made.
  QQuickItem* item() const { return root_.get(); }
  ui_core::PreviewCapture* capture() const { return root_.get(); }
  // Where the pictures and the input regions are (the scroll content).
  QQuickItem* content() const { return content_; }
  ui_models::PointerRegion* pointerRegion() const { return region_; }
  ui_models::TouchGestureRegion* touchRegion() const { return touch_; }
  CursorRegion* cursorRegion() const { return cursor_region_; }
  CursorPaint* cursorPaint() const { return cursor_paint_; }
  // The pictures by display index.
  const std::map<int, std::unique_ptr<QQuickItem>>& frames() const { return frames_; }
  // What the last layout placed; empty while the waiting display shows.
  const ImageLayout& placed() const { return placed_; }
  bool scrollBars() const { return placed_.scrollView; }
  bool waiting() const { return waiting_; }
  // The desktop cursor scale now.
  double cursorScale() const;

  // Set by the page. The pointer is over the picture (the view sets it too, from its
  // pointer region's hover); the peer takes keyboard and mouse input from here; the peer
  // moved its cursor last; the session's "zoom-cursor"; the peer's cursor is painted.
  ui_core::ObservableBool cursorOverImage, keyboardEnabled{true}, remoteCursorMoved, zoomCursor,
      cursorPainted;

  Axis horizontal() const override;
  Axis vertical() const override;
  void jumpTo(float x, float y) override;

 public slots:
  // Everything placed again from the models.
  void layout();
  // The window's size, pixel ratio or full screen changed: the view style is computed anew.
  void windowChanged();

 private slots:
  void scrolled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Axis axis(bool horizontal) const;
  QQuickItem* frame_for(int display);
  void placeCursor();
  void chooseCursor();
  ImageLayoutInput layoutInput() const;

  QPointer<ui_models::FFI> ffi_;
  QQmlEngine& engine_;
  QPointer<QQuickItem> area_;
  int start_display_;
  bool camera_;
  std::unique_ptr<ui_core::PreviewCapture> root_;
  CursorRegion* cursor_region_ = nullptr;
  QQuickItem* scroll_ = nullptr;
  QQuickItem* flick_ = nullptr;
  QQuickItem* content_ = nullptr;
  ui_models::PointerRegion* region_ = nullptr;
  ui_models::TouchGestureRegion* touch_ = nullptr;
  CursorPaint* cursor_paint_ = nullptr;
  std::map<int, std::unique_ptr<QQuickItem>> frames_;
  std::unique_ptr<ui_core::QuickFrameTicker> ticker_;
  ImageLayout placed_;
  QSize pixel_size_;     // of the decoded picture placed
  bool waiting_ = true;  // no display shown has had a picture
  QSizeF scrolled_extent_;
  double pixel_ratio_ = 1;  // the window's, at the last layout
  double hovered_display_scale_ = 1;
};

}  // namespace ui_remote
