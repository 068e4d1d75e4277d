#include "ui_core/theme.hpp"

#include <QQuickStyle>

#include "ui_core/rules.hpp"

extern void qml_register_types_Quillon_Style();

namespace ui_core {

void use_controls_style() {
  static const bool done = [] {
    qml_register_types_Quillon_Style();
    QQuickStyle::setStyle(QStringLiteral("Quillon.Style"));
    return true;
  }();
  (void)done;
}

QString to_short_string(ThemeMode m) {
  switch (m) {
    case ThemeMode::light:
      return QStringLiteral("light");
    case ThemeMode::dark:
      return QStringLiteral("dark");
    default:
      return QStringLiteral("system");
  }
}

ThemeMode theme_mode_of(const QString& option) {
  if (option == QLatin1String("light")) return ThemeMode::light;
  if (option == QLatin1String("dark")) return ThemeMode::dark;
  return ThemeMode::system;
}

ColorThemeExtension ColorThemeExtension::light() {
  return {{0xFFCCCCCC, 0xFFBBBBBB, 0x42000000, 0xFFE5E5E5, 0xFF424242, 0xFF000000, 0xFFFDEEEB,
           0xFF4CAF50, 0x99000000, 0xFFFFFFFF, 0x61000000}};
}

ColorThemeExtension ColorThemeExtension::dark() {
  return {{0xFF555555, 0xFFE5E5E5, 0x3DFFFFFF, 0xFF3F3F3F, 0xFF9E9E9E, 0xFF9E9E9E, 0xFF470F2D,
           0xFF69F0AE, 0x99FFFFFF, 0xFF000000, 0x61FFFFFF}};
}

ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension& other, double t) const {
  ColorThemeExtension out;
  for (std::size_t i = 0; i < colours.size(); ++i)
    out.colours[i] = lerp_colour(colours[i], other.colours[i], t);
  return out;
}

TabbarTheme TabbarTheme::light() {
  return {{0xFF0071FF, 0xFFA2CBF1, 0xFF000000, 0xFF707070, 0xFF1A1A1A, 0xFF606060, 0xFFEEEEEE,
           0x8AFFFFFF, 0xFFFFFFFF, 0x8AFFFFFF}};
}

TabbarTheme TabbarTheme::dark() {
  return {{0xFF0071FF, 0xFF1E4162, 0xFFFFFFFF, 0xFFC0C0C0, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF404040,
           0x42000000, 0xFF000000, 0x42000000}};
}

TabbarTheme TabbarTheme::lerp(const TabbarTheme& other, double t) const {
  TabbarTheme out;
  for (std::size_t i = 0; i < colours.size(); ++i)
    out.colours[i] = lerp_colour(colours[i], other.colours[i], t);
  return out;
}

ScrollbarTheme ScrollbarTheme::light() { return {0xFF212121, 0xFF616161, 0xFF9E9E9E}; }
ScrollbarTheme ScrollbarTheme::dark() { return {0xFFF5F5F5, 0xFFE0E0E0, 0xFF9E9E9E}; }

const TabbarTheme& Theme::tabbar() const {
  static const TabbarTheme l = TabbarTheme::light(), d = TabbarTheme::dark();
  return dark_ ? d : l;
}

const ScrollbarTheme& Theme::scrollbar() const {
  static const ScrollbarTheme l = ScrollbarTheme::light(), d = ScrollbarTheme::dark();
  return dark_ ? d : l;
}

QVariantMap Theme::tabbarColours() const {
  QVariantMap out;
  for (int i = 0; i < TabbarTheme::kCount; ++i)
    out.insert(QLatin1String(TabbarTheme::kNames[i]), QColor::fromRgba(tabbar().colours[i]));
  return out;
}

QColor Theme::scrollbarThumb(bool pressed, bool hovered) const {
  return QColor::fromRgba(scrollbar().thumb(pressed, hovered));
}

// Tool tips: dark grey with white text on the light theme, the reverse on the dark one.
QColor Theme::toolTipBackground() const { return pick(0xE6616161, 0xE6FFFFFF); }
QColor Theme::toolTipText() const { return pick(0xFFFFFFFF, 0xFF000000); }

// Radios, check boxes and switches: the accent when on; off and disabled in the text's
// tones, so that a dark theme shows rings and tracks, never a white disc.
QColor Theme::radio(bool checked, bool enabled) const {
  if (!enabled) return pick(0x61000000, 0x61FFFFFF);
  return checked ? accent() : pick(0x8A000000, 0xB3FFFFFF);
}
QColor Theme::checkBox(bool checked, bool enabled) const { return radio(checked, enabled); }
QColor Theme::switchThumb(bool checked, bool enabled) const {
  if (!enabled) return pick(0xFFBDBDBD, 0xFF424242);
  return checked ? accent() : pick(0xFFFAFAFA, 0xFFBDBDBD);
}
QColor Theme::switchTrack(bool checked, bool enabled) const {
  if (!enabled) return pick(0x1F000000, 0x1AFFFFFF);
  if (checked) {
    QColor c = accent();
    c.setAlphaF(0.5);
    return c;
  }
  return pick(0x61000000, 0x4DFFFFFF);
}

const ColorThemeExtension& Theme::extension() const {
  static const ColorThemeExtension l = ColorThemeExtension::light(),
                                   d = ColorThemeExtension::dark();
  return dark_ ? d : l;
}

// Classic colours are the window theme's; the product look's dialogs take the product
// dialog theme (white or 0xFF2C2C2E, radius 12, hairline outline).
QColor Theme::background() const {
  return product_ ? pick(0xFFF7F8FA, 0xFF1A1B1E) : pick(0xFFFFFFFF, 0xFF18191E);
}
QColor Theme::card() const {
  return product_ ? pick(0xFFFFFFFF, 0xFF1C1D20) : pick(0xFFEFEFF2, 0xFF24252B);
}
QColor Theme::text() const {
  return product_ ? pick(0xFF1D1D1F, 0xFFE5E5EA) : pick(0xDE000000, 0xFFFFFFFF);
}
QColor Theme::subText() const {
  return product_ ? pick(0xFF4E5969, 0xFF9EA3AA) : pick(0x99000000, 0xB3FFFFFF);
}
QColor Theme::accent() const {
  return product_ ? QColor::fromRgba(0xFF2E7CF6) : QColor::fromRgba(0xFF0071FF);
}
QColor Theme::error() const { return pick(0xFFB00020, 0xFFCF6679); }
QColor Theme::mask() const { return pick(0x1F000000, 0x73000000); }
QColor Theme::dialogBackground() const {
  return product_ ? pick(0xFFFFFFFF, 0xFF2C2C2E) : pick(0xFFFFFFFF, 0xFF18191E);
}
QColor Theme::dialogBorder() const {
  return product_ ? pick(0x1F000000, 0xFF48484A) : pick(0xFFEFEFF2, 0xFF24252B);
}
double Theme::dialogRadius() const { return product_ ? 12 : 18; }
QColor Theme::primaryButton() const {
  return product_ ? QColor::fromRgba(0xFF2E7CF6) : QColor::fromRgba(0xFF0071FF);
}
QColor Theme::primaryButtonText() const { return QColor::fromRgba(0xFFFFFFFF); }
QColor Theme::outlineButton() const {
  return product_ ? pick(0xFFFFFFFF, 0xFF48484A) : pick(0xFFEFEFF2, 0xFF24252B);
}
QColor Theme::outlineButtonBorder() const {
  return product_ ? pick(0xFFD1D1D6, 0xFF5A5A5E) : pick(0xFFEFEFF2, 0x1FFFFFFF);
}
QColor Theme::outlineButtonText() const {
  return product_ ? pick(0xFF1D1D1F, 0xFFE5E5EA) : pick(0xDE000000, 0xB3FFFFFF);
}
QColor Theme::toastBackground() const {
  return product_ ? pick(0xD9FFFFFF, 0xC72C2C2E)
                  : QColor::fromRgba(extension().colours[ColorThemeExtension::toastBackground]);
}
QColor Theme::toastText() const {
  return product_ ? pick(0xFF1D1D1F, 0xFFF5F5F7)
                  : QColor::fromRgba(extension().colours[ColorThemeExtension::toastText]);
}
QColor Theme::toastBorder() const {
  return product_ ? pick(0x14000000, 0x33FFFFFF) : QColor(Qt::transparent);
}
QColor Theme::errorBanner() const {
  return QColor::fromRgba(extension().colours[ColorThemeExtension::errorBannerBackground]);
}

}  // namespace ui_core
