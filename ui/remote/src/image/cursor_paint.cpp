/*
 * Works out where the peer's cursor is drawn over the picture, and draws it there. The placement
 * is a pure function of its input and yields nothing for an unsound state; the item then hides
 * itself on an empty placement or image.
 */
#include "ui_remote/cursor_paint.hpp"

#include <QPainter>

#include <cmath>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_remote {

std::optional<CursorPlacement> cursorPaintPlacement(const CursorPaintInput& in) {
  if (in.image.isEmpty()) return std::nullopt;
  const double s = in.scale;
  if (!std::isfinite(s) || s <= 0) return std::nullopt;
  const double hx = in.defaultImage ? in.image.width() / 2 : in.hotx;
  const double hy = in.defaultImage ? in.image.height() / 2 : in.hoty;
  double cx = in.canvasX, cy = in.canvasY;
  const bool original = in.viewStyle == QLatin1String("original");
  if (original && in.scrollStyle == ui_models::ScrollStyle::scrollbar) {
    if (!in.rect) {
      JVQ_DEBUG(kLogTarget, "unreachable! The displays rect is null.");
      return std::nullopt;
    }
    // Only a negative offset is replaced by the scrolled fraction: width 2000 at scale 1, scrolled
    // 0.25, gives -500.
    if (cx < 0) cx = -(in.rect->width() * s) * in.scrollX;
    if (cy < 0) cy = -(in.rect->height() * s) * in.scrollY;
  }
  const double rx = in.cursorX - in.displayOriginX - hx, ry = in.cursorY - in.displayOriginY - hy;
  double ps = 1, x = 0, y = 0;
  // Here the position is in picture pixels and is multiplied by the scale at the end, so the
  // canvas offset is divided first: (1000 + 20 / 0.5) * 0.5 = 520.
  if (in.zoomCursor || original) {
    ps = s;
    x = rx + cx / s;
    y = ry + cy / s;
  } else {
    x = rx * s + cx;
    y = ry * s + cy;
  }
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return CursorPlacement{
      QRectF(std::trunc(x) * ps, std::trunc(y) * ps, in.image.width() * ps, in.image.height() * ps),
      paintSampling(ps)};
}

CursorPaint::CursorPaint(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setObjectName(QStringLiteral("cursorPaint"));
  setVisible(false);
}

void CursorPaint::show(const QImage& image, const std::optional<CursorPlacement>& placement) {
  if (!placement || image.isNull()) {
    setVisible(false);
    return;
  }
  // A cursor that merely moves needs no repaint; new pixels, sampling or size do.
  const bool fresh = image.cacheKey() != image_.cacheKey() || placement->sampling != sampling_ ||
                     placement->rect.size() != size();
  image_ = image;
  sampling_ = placement->sampling;
  setPosition(placement->rect.topLeft());
  setSize(placement->rect.size());
  setVisible(true);
  if (fresh) update();
}

void CursorPaint::paint(QPainter* painter) {
  if (image_.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform, sampling_ != Sampling::none);
  painter->drawImage(boundingRect(), image_);
}

}  // namespace ui_remote
