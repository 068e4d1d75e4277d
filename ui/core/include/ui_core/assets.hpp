#pragma once
// The app's image assets ("assets/" in the library's resources) and the helpers that draw
// them: the app icon, the peers' platform images, the colour filter of vector icons, the
// colour of disabled texts; and the image provider through which QML views show them.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

#include <optional>

namespace ui_core {

class Theme;

// Where the assets are; tests point the helpers at a directory of their own.
inline const QString kAssetRoot = QStringLiteral(":/assets/");

// A colour filter of vector icons: the icon's shape in one colour.
struct ColorFilter {
  QColor colour;
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceIn;
  bool operator==(const ColorFilter&) const = default;
};
// None for no colour.
std::optional<ColorFilter> svgColor(const std::optional<QColor>& colour);

// The vector asset `file` (below `root`) drawn at size × size, the filter applied; a null
// image when it cannot be read.
QImage render_svg(const QString& file, int size, const std::optional<ColorFilter>& filter = {},
                  const QString& root = kAssetRoot);

// "assets/icon.png" at size × size, or "assets/icon.svg" when the image cannot be loaded.
QImage loadIcon(int size, const QString& root = kAssetRoot);

// The asset name of a peer's platform: "mac", "linux", "android", "win" for any other
// text; empty for an empty platform.
QString platform_asset_name(const QString& platform);
// "assets/<name>.svg" at size × size; an empty platform gives an empty (transparent) box
// of that size.
QImage getPlatformImage(const QString& platform, int size,
                        const std::optional<ColorFilter>& filter = {},
                        const QString& root = kAssetRoot);

// None when enabled; else the theme's large-title colour at 60 % opacity.
std::optional<QColor> disabledTextColor(const Theme& theme, bool enabled);

// QML's way to the helpers above: "image://assets/icon" and
// "image://assets/platform/<platform>", "image://assets/tabbar/<glyph>" (the tab bar's
// drawings: add, settings, close, dropdown, home, build and their "-outline" forms),
// "image://assets/vqk/<glyph>" (the product controls' glyphs, "assets/vqk/"), with "?color=<name>" for the filter; the size is
// the Image's sourceSize (24 without one).
class AssetImages : public QQuickImageProvider {
 public:
  AssetImages() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override;
  // The source of an Image showing a platform's image; empty for an empty platform.
  static QUrl platform_source(const QString& platform, const std::optional<QColor>& colour);
};

}  // namespace ui_core
