/*
 * Turns PNG bytes into cursors kept by key and picks the one to show for a shape at a scale. The
 * cache records which keys were tried and the facility holds the cursors that could be built, so a
 * key can be in the first and absent from the second. Without a shape, or with one whose bytes are
 * gone, the last shown cursor is used.
 */
#include "ui_core/custom_cursors.hpp"

#include <QPixmap>

#include <cmath>
#include <limits>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_core {

bool CustomCursors::registerCursor(const QString& name, const QByteArray& png, int width, int height, double hotx,
                                   double hoty) {
  // NaN makes each of the range comparisons false and would slip through them, hence the separate
  // finite test. With a width of 4, a hot spot at 3.9 passes and is cut to 3, while 4 is refused.
  if (width <= 0 || height <= 0 || !std::isfinite(hotx) || !std::isfinite(hoty) || hotx < 0 || hoty < 0 ||
      hotx >= width || hoty >= height)
    return false;
  QImage image;
  if (!image.loadFromData(png, "PNG") || image.width() != width || image.height() != height) return false;
  cursors_.insert(name, QCursor(QPixmap::fromImage(std::move(image)), static_cast<int>(hotx), static_cast<int>(hoty)));
  return true;
}

std::optional<QCursor> CustomCursors::cursor(const QString& name) const {
  auto it = cursors_.constFind(name);
  if (it == cursors_.constEnd()) return std::nullopt;
  return *it;
}

namespace {
ShownCursor last_shown(const CustomCursors& facility, const CursorCache& cache) {
  const auto key = cache.lastShownKey();
  if (!key) return std::nullopt;
  return facility.cursor(*key);
}
}  // namespace

ShownCursor build_cursor_of_cache(CustomCursors& facility, CursorCache& cache, const CursorData* data, double scale) {
  if (!data) return last_shown(facility, cache);
  const QString key = cache.nativeKey(*data, scale);
  if (!cache.hasKey(key)) {
    if (!data->image) {
      // The key stays unadded, so a later call that has the bytes still registers it.
      cache.restorePixels(data->id);
      return last_shown(facility, cache);
    }
    JVQ_INFO(kLogTarget, "Register custom cursor with key {} ({},{})", key.toStdString(), data->hotx, data->hoty);
    if (!facility.registerCursor(key, *data->image, data->width, data->height, data->hotx, data->hoty))
      JVQ_WARN(kLogTarget, "custom cursor {} was refused: not a PNG of its size with its hot spot inside",
               key.toStdString());
    // Added even after a refusal, so the same bytes are not decoded on the next call.
    cache.addKey(key);
    cache.registered(*data);
  }
  cache.shown(*data, key);
  // A refused image shows as the platform default rather than a stale shape.
  return facility.cursor(key);
}

std::optional<QImage> decode_image_from_pixels(const QByteArray& pixels, int width, int height, PixelFormat format) {
  if (width <= 0 || height <= 0) return std::nullopt;
  // Widened before multiplying, so that large sides cannot wrap to a small size that happens to
  // match.
  const qint64 need = static_cast<qint64>(width) * height * 4;
  if (need > std::numeric_limits<qsizetype>::max() || pixels.size() != need) return std::nullopt;
  QImage wrapped(reinterpret_cast<const uchar*>(pixels.constData()), width, height, width * 4,
                 format == PixelFormat::Rgba8888 ? QImage::Format_RGBA8888 : QImage::Format_ARGB32);
  // The caller owns the image; the bytes may go.
  return wrapped.copy();
}

}  // namespace ui_core
