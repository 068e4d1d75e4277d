#include "ui_remote/toolbar_theme.hpp"

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

#include "ui_core/assets.hpp"
#include "ui_core/theme.hpp"
#include "ui_remote/vqk_menu_icons.hpp"

namespace ui_remote {

namespace toolbar_look {

QRgb menuBarBg(bool dark) { return dark ? 0xFF24252B : 0xFFF7F7F7; }
QRgb border(bool dark) { return dark ? 0xFF555555 : 0xFFCCCCCC; }
QRgb divider(bool dark) { return dark ? 0xFF3F3F46 : 0xFFDDDDDD; }

QRgb glassPanel(bool dark) { return dark ? 0xD12C2C2E : 0xDBF9F9FB; }
QRgb glassBorder(bool dark) { return dark ? 0x26FFFFFF : 0x1A000000; }

QRgb buttonBg(bool dark, bool danger, bool hovered) {
  if (!hovered) return 0x00000000;
  // Red at 14%.
  if (danger) return (QRgb(0x24) << 24) | (kDanger & 0xFFFFFF);
  return dark ? 0x1FFFFFFF : 0x14000000;
}

// The platform's light background grey in the dark theme.
QRgb iconColor(bool dark, bool danger) { return danger ? kDanger : dark ? 0xFFECECEC : 0xFF3A3A3C; }

QRgb menuBg(bool dark) { return dark ? 0xFF2A2A2D : 0xFFFBFBFD; }
QRgb menuBorder(bool dark) { return dark ? 0x33FFFFFF : 0x14000000; }
QRgb menuItemText(bool dark) { return dark ? 0xFFF5F5F7 : 0xFF1D1D1F; }
QRgb menuItemHover(bool dark) { return dark ? 0x24FFFFFF : 0x12000000; }
QRgb dividerProduct(bool dark) { return dark ? 0x33FFFFFF : 0x1F000000; }

namespace {

class ToolbarIcons : public QQuickImageProvider {
 public:
  ToolbarIcons() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
    const int want = std::clamp(requested.width() > 0 ? requested.width() : 24, 1, 256);
    const qsizetype q = id.indexOf(QLatin1Char('?'));
    const QString name = q < 0 ? id : id.left(q);
    const QUrlQuery query(q < 0 ? QString() : id.mid(q + 1));
    std::optional<QColor> colour;
    if (query.hasQueryItem(QStringLiteral("color")))
      colour = QColor(query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_]+$"));
    QImage img;
    if (plain.match(name).hasMatch())
      img = ui_core::render_svg(name + QStringLiteral(".svg"), want, ui_core::svgColor(colour),
                                QStringLiteral(":/assets/toolbar/"));
    if (img.isNull()) {
      img = QImage(want, want, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
    }
    if (size) *size = img.size();
    return img;
  }
};

}  // namespace

void installToolbarIcons(QQmlEngine& engine) {
  if (!engine.imageProvider(QStringLiteral("toolbar"))) engine.addImageProvider(QStringLiteral("toolbar"), new ToolbarIcons());
}

}  // namespace toolbar_look

ToolbarTheme::ToolbarTheme(ui_core::Theme& theme, bool product) : theme_(&theme), product_(product) {
  connect(&theme, &ui_core::Theme::changed, this, &ToolbarTheme::changed);
}

bool ToolbarTheme::dark() const { return theme_ && theme_->dark(); }

QString ToolbarTheme::productIcon(const QString& asset) const {
  const std::optional<VqkIcon> icon = vqkToolbarIconFor(asset);
  return icon ? vqkIconName(*icon) : QString();
}

QColor ToolbarTheme::primary() const { return theme_ ? theme_->accent() : QColor::fromRgba(toolbar_look::kActiveBlue); }

}  // namespace ui_remote
