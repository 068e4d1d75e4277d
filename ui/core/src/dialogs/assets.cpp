/*
 * Draws the icon, platform, tab bar and vqk images as square pictures and serves them to QML by
 * id. platform_source builds an id with an optional colour, and requestImage takes it apart again
 * and picks the drawing. The drawing helpers return a null image when they cannot draw, which
 * requestImage replaces with a transparent box, so QML gets a picture of the wanted size in either
 * case.
 */
#include "ui_core/assets.hpp"

#include <QFile>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QUrlQuery>

#include "ui_core/theme.hpp"

namespace ui_core {

namespace {

constexpr int kAssetDefaultSize = 24;
constexpr int kAssetMaxSize = 1024;  // QML asks no larger; a bigger request is clamped

QImage empty_box(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

void apply_filter(QImage& img, const std::optional<ColorFilter>& filter) {
  if (!filter || img.isNull()) return;
  // The filter's mode decides how the fill meets the drawing. With SourceIn the colour takes on
  // the alpha already there, so the shape and its soft edges stay and only the colour changes.
  QPainter p(&img);
  p.setCompositionMode(filter->mode);
  p.fillRect(img.rect(), filter->colour);
}

}  // namespace

std::optional<ColorFilter> svgColor(const std::optional<QColor>& colour) {
  if (!colour || !colour->isValid()) return std::nullopt;
  return ColorFilter{*colour};
}

QImage render_svg(const QString& file, int size, const std::optional<ColorFilter>& filter,
                  const QString& root) {
  if (size <= 0) return {};
  QSvgRenderer svg(root + file);
  if (!svg.isValid()) return {};
  QImage img = empty_box(size);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, size, size));
  }
  apply_filter(img, filter);
  return img;
}

QImage loadIcon(int size, const QString& root) {
  if (size <= 0) return {};
  QImage png(root + QStringLiteral("icon.png"));
  if (!png.isNull())
    return png.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return render_svg(QStringLiteral("icon.svg"), size, std::nullopt, root);
}

// The match is exact and case-sensitive: "mac os" and "iOS" both fall through to "win". Only an
// empty platform has no name, and getPlatformImage then returns an empty box.
QString platform_asset_name(const QString& platform) {
  if (platform.isEmpty()) return {};
  if (platform == QLatin1String("Mac OS")) return QStringLiteral("mac");
  if (platform == QLatin1String("Linux")) return QStringLiteral("linux");
  if (platform == QLatin1String("Android")) return QStringLiteral("android");
  return QStringLiteral("win");
}

QImage getPlatformImage(const QString& platform, int size, const std::optional<ColorFilter>& filter,
                        const QString& root) {
  if (size <= 0) return {};
  const QString name = platform_asset_name(platform);
  if (name.isEmpty()) return empty_box(size);
  return render_svg(name + QStringLiteral(".svg"), size, filter, root);
}

std::optional<QColor> disabledTextColor(const Theme& theme, bool enabled) {
  if (enabled) return std::nullopt;
  // Large titles are drawn in the look's text colour.
  QColor c = theme.text();
  if (!c.isValid()) return std::nullopt;
  // Replaces the alpha of the text colour and leaves its red, green and blue as they are.
  c.setAlphaF(0.6f);
  return c;
}

QImage AssetImages::requestImage(const QString& id, QSize* size, const QSize& requested) {
  // Only the width counts, as the images are square. An unset width gives 24, and 100000 gives
  // 1024.
  const int want = std::clamp(
      requested.width() > 0 ? requested.width() : kAssetDefaultSize, 1, kAssetMaxSize);
  const qsizetype q = id.indexOf(QLatin1Char('?'));
  const QString path = q < 0 ? id : id.left(q);
  const QUrlQuery query(q < 0 ? QString() : id.mid(q + 1));
  // A colour that does not parse is invalid, and svgColor turns it into no filter, so the image is
  // drawn in its own colours.
  std::optional<QColor> colour;
  if (query.hasQueryItem(QStringLiteral("color")))
    colour = QColor(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
  // Tab bar and vqk names become part of a file path, so they may hold only lower-case letters and
  // hyphens, which keeps slashes and dots out. The icon ignores the colour.
  QImage img;
  if (path == QLatin1String("icon"))
    img = loadIcon(want);
  else if (path.startsWith(QLatin1String("platform/")))
    img = getPlatformImage(QUrl::fromPercentEncoding(path.mid(9).toUtf8()), want, svgColor(colour));
  else if (path.startsWith(QLatin1String("tabbar/")) &&
           QRegularExpression(QStringLiteral("^[a-z-]+$")).match(path.mid(7)).hasMatch())
    img = render_svg(QStringLiteral("tabbar-") + path.mid(7) + QStringLiteral(".svg"), want,
                     svgColor(colour));
  else if (path.startsWith(QLatin1String("vqk/")) &&
           QRegularExpression(QStringLiteral("^[a-z-]+$")).match(path.mid(4)).hasMatch())
    img = render_svg(QStringLiteral("vqk/") + path.mid(4) + QStringLiteral(".svg"), want,
                     svgColor(colour));
  if (img.isNull()) img = empty_box(want);
  if (size) *size = img.size();
  return img;
}

QUrl AssetImages::platform_source(const QString& platform, const std::optional<QColor>& colour) {
  if (platform.isEmpty()) return {};
  // Percent-encoding keeps the space in "Mac OS" and the "#" of the colour intact, as a bare "#"
  // would start the URL's fragment. Opaque blue ends the id with "?color=%23ff0000ff".
  QString id = QStringLiteral("image://assets/platform/") +
               QString::fromUtf8(QUrl::toPercentEncoding(platform));
  if (colour && colour->isValid())
    id += QStringLiteral("?color=") +
          QString::fromUtf8(QUrl::toPercentEncoding(colour->name(QColor::HexArgb)));
  return QUrl(id);
}

}  // namespace ui_core
