#pragma once
// The canvas of one session tab: each shown display's picture where the canvas model puts
// it (the canvas itself below the tab bar, inside the window's border), scroll views with
// bars while the picture overflows the canvas and the scroll style is not following the
// pointer, and the peer's cursor painted where it is on the picture. The input regions go
// into the same scroll content, between the pictures and the cursor. Before the first
// picture one waiting display fills the canvas. Window thread.
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QQuickWindow>

#include <map>
#include <memory>
#include <optional>

#include "ui_core/edge_scroll.hpp"
#include "ui_models/session.hpp"

class QQmlEngine;

namespace ui_remote {

// Quillon.Remote's types and views, registered once per process before the first view.
void register_remote_module();

// One image, scaled to the item.
class CursorPainter : public QQuickPaintedItem {
 public:
  explicit CursorPainter(QQuickItem* parent = nullptr);
  void setImage(const QImage& image);
  const QImage& image() const { return image_; }
  void paint(QPainter* painter) override;

 private:
  QImage image_;
};

// What the painter shows for the session's cursor: its image and hot spot in the image's
// pixels.
struct PaintedCursor {
  QImage image;
  double hotx = 0, hoty = 0;
};
// The peer's current shape; the built-in default while it is unknown; the built-in
// forbidden sign while the peer does not take this side's input.
PaintedCursor painted_cursor(ui_models::FFI& ffi);

class SessionCanvas : public QObject, public ui_models::ScrollViews {
  Q_OBJECT
 public:
  // `area`: the page's item the canvas is placed in (the window's contents); `display`:
  // the display the tab opened with, shown until the peer's displays are known.
  SessionCanvas(QQmlEngine& engine, ui_models::FFI& ffi, QQuickItem* area, int display);
  ~SessionCanvas() override;

  QQuickItem* item() const { return root_.get(); }
  // Where the pictures, the input regions and the cursor are.
  QQuickItem* content() const { return content_; }
  CursorPainter* cursor() const { return cursor_; }
  // The pictures by display index.
  const std::map<int, std::unique_ptr<QQuickItem>>& frames() const { return frames_; }
  bool scrollBars() const { return scroll_bars_; }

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

 private:
  Axis axis(bool horizontal) const;
  QQuickItem* frame_for(int display);

  QPointer<ui_models::FFI> ffi_;
  QQmlEngine& engine_;
  QPointer<QQuickItem> area_;
  int start_display_;
  std::unique_ptr<QQuickItem> root_;
  QQuickItem* flick_ = nullptr;
  QQuickItem* content_ = nullptr;
  CursorPainter* cursor_ = nullptr;
  std::map<int, std::unique_ptr<QQuickItem>> frames_;
  std::unique_ptr<ui_core::QuickFrameTicker> ticker_;
  bool scroll_bars_ = false;
  bool waiting_ = true;  // no display shown has had a picture
  QSizeF scrolled_extent_;
};

}  // namespace ui_remote
