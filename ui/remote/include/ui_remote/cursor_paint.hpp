#pragma once
// The peer's cursor painted over a session's picture while the peer moves it: its image
// (the built-in default while its shape is unknown) with its hot spot on the peer's cursor
// position, at the picture's scale when the session zooms the cursor or shows the picture
// unscaled, else at its own size. Window thread; the placement is pure.
#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

#include "ui_models/canvas_model.hpp"
#include "ui_remote/image_layout.hpp"

namespace ui_remote {

struct CursorPaintInput {
  double cursorX = 0, cursorY = 0;  // the peer's cursor, on the peer's desktop
  double displayOriginX = 0, displayOriginY = 0;
  double hotx = 0, hoty = 0;
  QSizeF image;  // the image painted
  // The model has no image of its own: the default's hot spot, its centre, applies.
  bool defaultImage = false;
  double canvasX = 0, canvasY = 0, scale = 1;
  QString viewStyle;
  ui_models::ScrollStyle scrollStyle = ui_models::ScrollStyle::scrollauto;
  double scrollX = 0, scrollY = 0;  // the scrolled fractions
  std::optional<QRectF> rect;       // the shown displays' bounding rectangle
  bool zoomCursor = false;
};

struct CursorPlacement {
  QRectF rect;  // in the view area
  Sampling sampling = Sampling::none;
};

// None when nothing is painted: no image, a scale or position that is no number, or the
// unscaled view's scroll bars without the displays' rectangle.
std::optional<CursorPlacement> cursorPaintPlacement(const CursorPaintInput& in);

class CursorPaint : public QQuickPaintedItem {
  Q_OBJECT
 public:
  explicit CursorPaint(QQuickItem* parent = nullptr);
  // Shown where `placement` says, hidden without one.
  void show(const QImage& image, const std::optional<CursorPlacement>& placement);
  const QImage& image() const { return image_; }
  Sampling sampling() const { return sampling_; }
  void paint(QPainter* painter) override;

 private:
  QImage image_;
  Sampling sampling_ = Sampling::none;
};

}  // namespace ui_remote
