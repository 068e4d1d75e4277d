#include "ui_remote/image_layout.hpp"

#include <cmath>

namespace ui_remote {

Sampling paintSampling(double scale) {
  const double off = std::abs(scale - 1);
  if (off <= 0.001) return Sampling::none;
  return scale > 10 ? Sampling::high : Sampling::medium;
}

double displayScale(double scale) { return std::isfinite(scale) && scale > 1 ? scale : 1; }

namespace {

bool linuxRules(const ImageLayoutInput& in) {
  return !in.camera && in.platform == QLatin1String("Linux");
}

void placePixels(const ImageLayoutInput& in, QPointF offset, ImageLayout& out) {
  if (!in.image || in.image->isEmpty() || in.currentDisplay < 0) return;
  double s = in.scale;
  if (linuxRules(in) && !in.shown.empty()) s /= displayScale(in.shown.front().scale);
  // The picture's corner on whole picture pixels, truncated towards zero.
  const double px = std::trunc(offset.x() / s), py = std::trunc(offset.y() / s);
  out.images.push_back({in.currentDisplay, in.currentDisplay,
                        QRectF(px * s, py * s, in.image->width() * s, in.image->height() * s),
                        paintSampling(s)});
}

void placeTextures(const ImageLayoutInput& in, QPointF offset, ImageLayout& out) {
  if (!in.rect) return;
  const double s = in.scale;
  const Sampling sampling =
      in.viewStyle == QLatin1String("original") ? Sampling::none : Sampling::low;
  for (std::size_t i = 0; i < in.shown.size(); ++i) {
    const ImageDisplay& d = in.shown[i];
    const int control = in.currentDisplay == -1 ? static_cast<int>(i) : in.currentDisplay;
    const double sized = linuxRules(in) ? s / displayScale(d.scale) : s;
    out.images.push_back(
        {d.index, control,
         QRectF((d.x - in.rect->left()) * s + offset.x(), (d.y - in.rect->top()) * s + offset.y(),
                d.width * sized, d.height * sized),
         sampling});
  }
}

}  // namespace

ImageLayout imageLayout(const ImageLayoutInput& in) {
  ImageLayout out;
  const double s = in.scale;
  if (!std::isfinite(s) || s <= 0 || !std::isfinite(in.x) || !std::isfinite(in.y)) return out;
  if (in.currentDisplay < -1 || in.currentDisplay >= in.displayCount) return out;
  out.texture = in.useTextureRender || in.currentDisplay == -1;
  out.scrollView = in.imageOverflow && in.scrollStyle != ui_models::ScrollStyle::scrollauto;
  QPointF offset;
  if (out.scrollView) {
    const QSizeF content(in.displayWidth * s, in.displayHeight * s);
    if (!std::isfinite(content.width()) || !std::isfinite(content.height())) return out;
    out.box = content;
    out.horizontalBar = in.area.width() < content.width();
    out.verticalBar = in.area.height() < content.height();
    out.blank =
        QPointF(out.horizontalBar ? 0 : std::floor((in.area.width() - content.width()) / 2),
                out.verticalBar ? 0 : std::floor((in.area.height() - content.height()) / 2));
  } else {
    if (!(in.area.width() > 0 && in.area.height() > 0)) return out;
    out.box = in.area;
    offset = QPointF(in.x, in.y);
  }
  if (out.texture)
    placeTextures(in, offset, out);
  else
    placePixels(in, offset, out);
  out.empty = out.images.empty();
  return out;
}

}  // namespace ui_remote
