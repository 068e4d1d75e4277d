#include "ui_core/theme.hpp"

#include <QQuickStyle>

#include <algorithm>
#include <cmath>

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
QColor Theme::idleIcon() const { return pick(0xFF8A8A8A, 0xFFDDDDDD); }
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
  // Dark enough, or light enough, to stand 3:1 from the background and the cards.
  return pick(0x8A000000, 0x80FFFFFF);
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

namespace ui_core {

VqkColors VqkColors::of(bool dark) {
  if (dark)
    return {0xFFE6E8EB, 0xFF9EA3AA, 0xFF7D828A, 0xFF1C1D20, 0xFF1A1B1E, 0xFF2E3137, 0xFF383B41,
            0xFF34373D, 0xFF212327, 0xFF26282C, 0xFF222428, 0xFF1E2B3D, 0xFF2B4263};
  return {0xFF1D2129, 0xFF4E5969, 0xFF86909C, 0xFFFFFFFF, 0xFFF7F8FA, 0xFFE5E8EE, 0xFFDCE0E7,
          0xFFE5E6EB, 0xFFF8F9FB, 0xFFEFF1F5, 0xFFE4E8EF, 0xFFEDF4FE, 0xFFD3E4FC};
}

QRgb vqk_opacity(QRgb c, double percent) {
  const int a = std::clamp(static_cast<int>(std::lround(percent * 255 / 100)), 0, 255);
  return (c & 0x00FFFFFFu) | (static_cast<QRgb>(a) << 24);
}

QRgb vqk_blend(QRgb c, QRgb d, double percent) { return lerp_colour(c, d, percent / 100); }

double contrast_ratio(QRgb fg, QRgb bg) {
  const double a = qAlpha(fg) / 255.0;
  auto luminance = [](double r, double g, double b) {
    auto linear = [](double c) {
      c /= 255;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  auto over = [a](int f, int b) { return f * a + b * (1 - a); };
  const double lf = luminance(over(qRed(fg), qRed(bg)), over(qGreen(fg), qGreen(bg)), over(qBlue(fg), qBlue(bg)));
  const double lb = luminance(qRed(bg), qGreen(bg), qBlue(bg));
  return (std::max(lf, lb) + 0.05) / (std::min(lf, lb) + 0.05);
}

VqkOnlinePill VqkOnlinePill::of(bool online, bool dark) {
  const QRgb dot = online ? kVqkGreen : dark ? 0xFF8E8E93 : 0xFF9AA0A6;
  // The label is a darker green on the light bar, a lighter one on the dark bar; offline
  // the secondary text's grey.
  const QRgb label = online ? (dark ? 0xFF30D158 : 0xFF1A7431) : (dark ? 0xFFB0B4BA : VqkColors::of(false).subText);
  return {dot, vqk_opacity(dot, dark ? 22 : 13), label};
}

double vqk_hairline(double device_pixel_ratio) {
  if (!std::isfinite(device_pixel_ratio) || device_pixel_ratio <= 0) return 1;
  return 1 / device_pixel_ratio;
}

VqkButtonFace vqk_button_face(VqkButtonKind kind, QRgb bg, QRgb fg, VqkButtonState state,
                              std::optional<QRgb> alt) {
  const bool clear = qAlpha(bg) == 0;
  auto keep = [&](QRgb c) { return clear ? bg : c; };
  switch (kind) {
    case VqkButtonKind::ios:
      if (state.disabled) return {keep(vqk_opacity(bg, 45)), vqk_opacity(fg, 45)};
      if (state.pressed) return {keep(vqk_blend(bg, 0xFF000000, 12)), fg};
      if (state.hovered) return {keep(vqk_blend(bg, 0xFFFFFFFF, 8)), fg};
      return {bg, fg};
    case VqkButtonKind::flat:
      if (state.disabled) return {keep(vqk_opacity(bg, 45)), vqk_opacity(fg, 60)};
      if (state.hovered && alt) return {*alt, fg};
      return {bg, fg};
    case VqkButtonKind::mac:
      if (state.disabled) return {keep(vqk_opacity(bg, 50)), fg};
      if (state.pressed && alt) return {*alt, fg};
      return {bg, fg};
  }
  return {bg, fg};
}

namespace {

VqkButtonStyle ios_button(QRgb bg, QRgb fg) {
  return {.kind = VqkButtonKind::ios, .bg = bg, .fg = fg, .alt = {}, .radius = 8, .textSize = 13,
          .weight = 600, .padH = 14, .padV = 8, .minW = 0, .minH = 0};
}

VqkButtonStyle flat_button(QRgb bg, QRgb fg, std::optional<QRgb> hover, QRgb side = 0,
                           double side_width = 0) {
  return {.kind = VqkButtonKind::flat, .bg = bg, .fg = fg, .alt = hover, .radius = 6,
          .textSize = 13.5, .weight = 500, .padH = 14, .padV = 0, .minW = 0, .minH = 30,
          .outline = side, .outlineWidth = side_width};
}

VqkButtonStyle mac_button(QRgb bg, QRgb fg, std::optional<QRgb> down, QRgb side = 0,
                          double side_width = 0) {
  return {.kind = VqkButtonKind::mac, .bg = bg, .fg = fg, .alt = down, .radius = 6,
          .textSize = 13, .weight = 400, .padH = 14, .padV = 0, .minW = 64, .minH = 24,
          .outline = side, .outlineWidth = side_width, .height = 24};
}

}  // namespace

VqkThemeValues vqk_ios_theme(bool dark) {
  const QRgb a = dark ? kVqkIosAccentDark : kVqkIosAccentLight;
  const QRgb l = dark ? 0xFFF5F5F7 : 0xFF1D1D1F;
  const QRgb f = dark ? 0xFF2C2C2E : 0xFFF2F2F7;
  const QRgb s = dark ? 0x33FFFFFF : 0x1F000000;
  const QRgb rim = dark ? 0x66FFFFFF : 0x4D000000;
  VqkThemeValues t{
      .accent = a,
      .raised = ios_button(a, 0xFFFFFFFF),
      .outlined = ios_button(f, l),
      .text = ios_button(0, a),
      .iconHover = dark ? 0x1AFFFFFFu : 0x0F000000u,
      .switchThumb = 0xFFFFFFFF,
      .switchTrackOn = kVqkGreen,
      .switchTrackOff = dark ? 0x52787880u : 0x29787880u,
      .switchOutlineOff = 0xFF8E8E93,
      .checkFill = a,
      .checkMark = 0xFFFFFFFF,
      .checkOutline = rim,
      .checkRadius = 5,
      .checkOutlineWidth = 1.2,
      .radioOn = a,
      .radioOff = rim,
      .fieldPadH = 12,
      .fieldPadV = 10,
      .fieldRadius = 8,
      .fieldFill = f,
      .fieldFocus = a,
      .fieldFocusWidth = 1.5,
      .fieldError = kVqkError,
      .fieldErrorWidth = 1,
      .menuBg = dark ? 0xFF2A2A2Du : 0xFFFBFBFDu,
      .menuOutline = s,
      .menuRadius = 14,
      .menuOutlineWidth = 0.5,
      .menuPadV = 0,
      .menuElevation = 16,
      .menuTextSize = 13.5,
      .menuText = l,
      .dialogBg = dark ? 0xFF2C2C2Eu : 0xFFFFFFFFu,
      .dialogOutline = s,
      .dialogRadius = 16,
      .dialogOutlineWidth = 0.5,
      .dialogElevation = 18,
      .tipBg = 0xE62C2C2E,
      .tipText = 0xFFFFFFFF,
      .tipRadius = 8,
      .tipTextSize = 12,
      .tipDelayMs = 500,
      .scrollThickness = 6,
      .scrollRadius = 6,
      .scrollThumb = dark ? 0x55FFFFFFu : 0x40000000u,
      .divider = s,
      .dividerThickness = 0.5,
      .dividerSpace = 1,
      .card = dark ? 0xFF1C1C1Eu : 0xFFFFFFFFu,
      .cardRadius = 12,
      .sliderActive = a,
      .sliderInactive = dark ? 0x33FFFFFFu : 0x1F000000u,
      .sliderThumb = 0xFFFFFFFF,
      .sliderBubble = dark ? 0xFF3A3A3Cu : 0xFF1D1D1Fu,
      .sliderThumbRadius = 10,
      .sliderTrack = 4,
      .progress = a,
      .progressTrack = dark ? 0x33FFFFFFu : 0x1A000000u,
      .progressHeight = 4,
  };
  t.outlined.outline = s;
  t.outlined.outlineWidth = 0.5;
  return t;
}

VqkThemeValues vqk_desktop_theme(bool dark, double h) {
  const VqkColors c = VqkColors::of(dark);
  // The base of the shell theme is the app-wide one, which it makes denser.
  VqkThemeValues t = vqk_ios_theme(dark);
  t.pageBg = c.pageBg;
  t.hoverFill = vqk_opacity(c.hover, 60);
  t.compact = true;
  t.divider = c.border;
  t.dividerThickness = h;
  t.dividerSpace = h;
  t.card = c.content;
  t.cardRadius = 8;
  t.cardOutline = c.border;
  t.cardOutlineWidth = h;
  t.raised = flat_button(c.content, c.text, c.hover, c.border, h);
  t.raised.minH = 24;
  t.raised.padH = 12;
  t.raised.textSize = 13;
  t.raised.weight = 400;
  t.raised.elevation = 0.5;
  t.raised.shadow = 0x33000000;
  t.outlined = flat_button(c.content, c.text, c.hover, c.border, 1);
  t.text = flat_button(0, kVqkLink, vqk_opacity(c.hover, 60));
  t.switchThumb = 0xFFFFFFFF;
  t.switchTrackOn = kVqkBlue;
  t.switchTrackOff = c.border;
  t.switchOutlineOff = c.mutedText;
  t.checkFill = kVqkBlue;
  t.checkMark = 0xFFFFFFFF;
  t.checkOutline = c.mutedText;
  t.checkRadius = 4;
  t.checkOutlineWidth = 1.2;
  t.radioOn = kVqkBlue;
  t.radioOff = c.mutedText;
  t.fieldPadH = 10;
  t.fieldPadV = 9;
  t.fieldRadius = 6;
  t.fieldBorder = c.border;
  t.fieldBorderWidth = 1;
  t.fieldFocus = kVqkBlue;
  t.fieldFocusWidth = 1;
  t.menuBg = c.content;
  t.menuOutline = c.border;
  t.menuOutlineWidth = h;
  t.menuPadV = 6;
  t.menuShadow = 0x40000000;
  t.menuText = c.text;
  t.tipBg = vqk_opacity(0xFF2B2F36, 92);
  t.tipRadius = 6;
  t.tipTextSize = 12.5;
  return t;
}

VqkThemeValues vqk_dialog_theme(bool dark, double h) {
  const QRgb text = dark ? 0xFFE5E5EA : 0xFF1D1D1F;
  VqkThemeValues t = vqk_desktop_theme(dark, h);
  t.dialogBg = dark ? 0xFF2C2C2E : 0xFFFFFFFF;
  t.dialogElevation = 18;
  t.dialogShadow = 0x55000000;
  t.dialogRadius = 12;
  t.dialogOutline = dark ? 0xFF48484A : 0x1F000000;
  t.dialogOutlineWidth = h;
  t.dialogText = text;
  t.dialogTitleSize = 13;
  t.dialogContentSize = 13;
  t.dialogLineHeight = 1.45;
  t.raised = mac_button(kVqkBlue, 0xFFFFFFFF, kVqkBlueHover);
  t.outlined = dark ? mac_button(0xFF48484A, text, 0xFF545456, 0xFF5A5A5E, h)
                    : mac_button(0xFFFFFFFF, text, 0xFFF2F2F4, 0xFFD1D1D6, h);
  t.text = mac_button(0, kVqkLink, std::nullopt);
  t.fieldHint = vqk_opacity(text, 35);
  t.fieldHintSize = 13;
  t.fieldLabel = vqk_opacity(text, 45);
  return t;
}

namespace {

QColor col(QRgb c) { return QColor::fromRgba(c); }

const VqkButtonStyle& button_of(const VqkThemeValues& t, const QString& button) {
  if (button == QLatin1String("outlined")) return t.outlined;
  if (button == QLatin1String("text")) return t.text;
  return t.raised;
}

VqkThemeValues theme_of(const QString& variant, bool dark, double h) {
  if (variant == QLatin1String("desktop")) return vqk_desktop_theme(dark, h);
  if (variant == QLatin1String("dialog")) return vqk_dialog_theme(dark, h);
  return vqk_ios_theme(dark);
}

QVariantMap button_map(const VqkButtonStyle& b) {
  return {{"radius", b.radius},        {"textSize", b.textSize},
          {"weight", b.weight},        {"padH", b.padH},
          {"padV", b.padV},            {"minW", b.minW},
          {"minH", b.minH},            {"outline", col(b.outline)},
          {"outlineWidth", b.outlineWidth}, {"elevation", b.elevation},
          {"shadow", col(b.shadow)},   {"height", b.height}};
}

}  // namespace

QVariantMap Theme::vqk() const {
  const VqkColors c = VqkColors::of(dark_);
  return {{"text", col(c.text)},
          {"subText", col(c.subText)},
          {"mutedText", col(c.mutedText)},
          {"content", col(c.content)},
          {"pageBg", col(c.pageBg)},
          {"hover", col(c.hover)},
          {"selected", col(c.selected)},
          {"border", col(c.border)},
          {"topbar", col(c.topbar)},
          {"sidebar", col(c.sidebar)},
          {"sidebarBottom", col(c.sidebarBottom)},
          {"bannerBg", col(c.bannerBg)},
          {"bannerBorder", col(c.bannerBorder)},
          {"blue", col(kVqkBlue)},
          {"blueHover", col(kVqkBlueHover)},
          {"link", col(kVqkLink)},
          {"green", col(kVqkGreen)},
          {"error", col(kVqkError)}};
}

QVariantMap Theme::onlinePill(bool online) const {
  const VqkOnlinePill p = VqkOnlinePill::of(online, dark_);
  return {{"dot", col(p.dot)}, {"fill", col(p.fill)}, {"label", col(p.label)}};
}

QVariantMap Theme::look(const QString& variant, double hairline) const {
  const VqkThemeValues t = theme_of(variant, dark_, hairline);
  return {{"accent", col(t.accent)},
          {"pageBg", col(t.pageBg)},
          {"hoverFill", col(t.hoverFill)},
          {"compact", t.compact},
          {"raised", button_map(t.raised)},
          {"outlined", button_map(t.outlined)},
          {"text", button_map(t.text)},
          {"iconHover", col(t.iconHover)},
          {"switchThumb", col(t.switchThumb)},
          {"switchTrackOn", col(t.switchTrackOn)},
          {"switchTrackOff", col(t.switchTrackOff)},
          {"switchOutlineOff", col(t.switchOutlineOff)},
          {"checkFill", col(t.checkFill)},
          {"checkMark", col(t.checkMark)},
          {"checkOutline", col(t.checkOutline)},
          {"checkRadius", t.checkRadius},
          {"checkOutlineWidth", t.checkOutlineWidth},
          {"radioOn", col(t.radioOn)},
          {"radioOff", col(t.radioOff)},
          {"fieldPadH", t.fieldPadH},
          {"fieldPadV", t.fieldPadV},
          {"fieldRadius", t.fieldRadius},
          {"fieldFill", col(t.fieldFill)},
          {"fieldBorder", col(t.fieldBorder)},
          {"fieldBorderWidth", t.fieldBorderWidth},
          {"fieldFocus", col(t.fieldFocus)},
          {"fieldFocusWidth", t.fieldFocusWidth},
          {"fieldError", col(t.fieldError)},
          {"fieldErrorWidth", t.fieldErrorWidth},
          {"fieldHint", col(t.fieldHint)},
          {"menuBg", col(t.menuBg)},
          {"menuOutline", col(t.menuOutline)},
          {"menuRadius", t.menuRadius},
          {"menuOutlineWidth", t.menuOutlineWidth},
          {"menuPadV", t.menuPadV},
          {"menuShadow", col(t.menuShadow)},
          {"menuTextSize", t.menuTextSize},
          {"menuText", col(t.menuText)},
          {"dialogBg", col(t.dialogBg)},
          {"dialogOutline", col(t.dialogOutline)},
          {"dialogRadius", t.dialogRadius},
          {"dialogOutlineWidth", t.dialogOutlineWidth},
          {"dialogText", col(t.dialogText)},
          {"dialogTitleSize", t.dialogTitleSize},
          {"dialogContentSize", t.dialogContentSize},
          {"dialogLineHeight", t.dialogLineHeight},
          {"tipBg", col(t.tipBg)},
          {"tipText", col(t.tipText)},
          {"tipRadius", t.tipRadius},
          {"tipTextSize", t.tipTextSize},
          {"tipDelayMs", t.tipDelayMs},
          {"scrollThickness", t.scrollThickness},
          {"scrollRadius", t.scrollRadius},
          {"scrollThumb", col(t.scrollThumb)},
          {"divider", col(t.divider)},
          {"dividerThickness", t.dividerThickness},
          {"card", col(t.card)},
          {"cardRadius", t.cardRadius},
          {"cardOutline", col(t.cardOutline)},
          {"cardOutlineWidth", t.cardOutlineWidth}};
}

QVariantMap Theme::buttonFace(const QString& variant, const QString& button, bool enabled,
                              bool pressed, bool hovered, double hairline) const {
  const VqkButtonStyle b = button_of(theme_of(variant, dark_, hairline), button);
  const VqkButtonFace f =
      vqk_button_face(b.kind, b.bg, b.fg, {.disabled = !enabled, .pressed = pressed, .hovered = hovered}, b.alt);
  return {{"bg", col(f.bg)}, {"fg", col(f.fg)}};
}

}  // namespace ui_core
