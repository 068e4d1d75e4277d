#pragma once
// The look of the session toolbar, in its two forms: the classic toolbar theme and the
// product look (glass panels, the product menu and button colours). The colours are pure
// functions of the brightness; ToolbarTheme hands them to QML for its window's theme, with
// the product icon of a toolbar button's asset (vqk_menu_icons.hpp).
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>

class QQmlEngine;

namespace ui_core {
class Theme;
}

namespace ui_remote {

namespace toolbar_look {

// Classic.
inline constexpr QRgb kInactive = 0xFF424242;
inline constexpr QRgb kHoverInactive = 0xFF303030;
inline constexpr QRgb kActiveBlue = 0xFF2C8CFF;
inline constexpr QRgb kHoverBlue = 0xFF0071FF;
inline constexpr QRgb kRedAccent = 0xFFFF5252;
inline constexpr QRgb kRed = 0xFFF44336;
inline constexpr double kMenuBorderRadius = 7;
inline constexpr double kDividerSpaceToAction = 14;
QRgb menuBarBg(bool dark);
QRgb border(bool dark);
QRgb divider(bool dark);

// Product.
inline constexpr QRgb kDanger = 0xFFFF3B30;
inline constexpr QRgb kGlassShadow = 0x2E000000;
inline constexpr double kGlassRadius = 14, kGlassBlur = 22, kGlassShadowBlur = 24, kGlassShadowOffset = 8;
QRgb glassPanel(bool dark);
QRgb glassBorder(bool dark);
// A product toolbar button's background: clear unless hovered.
QRgb buttonBg(bool dark, bool danger, bool hovered);
QRgb iconColor(bool dark, bool danger);
QRgb menuBg(bool dark);
QRgb menuBorder(bool dark);
QRgb menuItemText(bool dark);
QRgb menuItemHover(bool dark);
QRgb dividerProduct(bool dark);

// The toolbar's own drawings to QML: "image://toolbar/<name>?color=<colour>", the SVG
// "assets/toolbar/<name>.svg" in one colour at the Image's source size. Once per engine.
void installToolbarIcons(QQmlEngine& engine);

}  // namespace toolbar_look

// The toolbar look for QML, following its window's theme.
class ToolbarTheme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(QColor menuBarBg READ menuBarBg NOTIFY changed)
  Q_PROPERTY(QColor border READ border NOTIFY changed)
  Q_PROPERTY(QColor divider READ divider NOTIFY changed)
  Q_PROPERTY(QColor glassPanel READ glassPanel NOTIFY changed)
  Q_PROPERTY(QColor glassBorder READ glassBorder NOTIFY changed)
  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor inactive READ inactive CONSTANT)
  Q_PROPERTY(QColor hoverInactive READ hoverInactive CONSTANT)
  Q_PROPERTY(QColor activeBlue READ activeBlue CONSTANT)
  Q_PROPERTY(QColor hoverBlue READ hoverBlue CONSTANT)
  Q_PROPERTY(QColor redAccent READ redAccent CONSTANT)
  Q_PROPERTY(QColor red READ red CONSTANT)
 public:
  ToolbarTheme(ui_core::Theme& theme, bool product);
  bool dark() const;
  bool product() const { return product_; }
  QColor menuBarBg() const { return QColor::fromRgba(toolbar_look::menuBarBg(dark())); }
  QColor border() const { return QColor::fromRgba(toolbar_look::border(dark())); }
  QColor divider() const { return QColor::fromRgba(toolbar_look::divider(dark())); }
  QColor glassPanel() const { return QColor::fromRgba(toolbar_look::glassPanel(dark())); }
  QColor glassBorder() const { return QColor::fromRgba(toolbar_look::glassBorder(dark())); }
  QColor primary() const;
  QColor inactive() const { return QColor::fromRgba(toolbar_look::kInactive); }
  QColor hoverInactive() const { return QColor::fromRgba(toolbar_look::kHoverInactive); }
  QColor activeBlue() const { return QColor::fromRgba(toolbar_look::kActiveBlue); }
  QColor hoverBlue() const { return QColor::fromRgba(toolbar_look::kHoverBlue); }
  QColor redAccent() const { return QColor::fromRgba(toolbar_look::kRedAccent); }
  QColor red() const { return QColor::fromRgba(toolbar_look::kRed); }
  Q_INVOKABLE QColor buttonBg(bool danger, bool hovered) const {
    return QColor::fromRgba(toolbar_look::buttonBg(dark(), danger, hovered));
  }
  Q_INVOKABLE QColor iconColor(bool danger) const { return QColor::fromRgba(toolbar_look::iconColor(dark(), danger)); }
  // The product icon's name (VqkMenuIcon) of a toolbar button's asset; empty when the
  // table has none, and the asset itself is drawn.
  Q_INVOKABLE QString productIcon(const QString& asset) const;
  // A button drawn in `colour` is a danger one in the product look when it is the red accent.
  Q_INVOKABLE bool isDanger(const QColor& colour) const { return colour.rgba() == toolbar_look::kRedAccent; }

 signals:
  void changed();

 private:
  QPointer<ui_core::Theme> theme_;
  bool product_;
};

}  // namespace ui_remote
