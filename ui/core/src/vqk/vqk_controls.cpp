/*
 * Holds the looks, sizes and motion of the controls as free functions of plain values, and hands
 * them to QML through Vqk. The functions get brightness, hover and enabled state as arguments, so
 * they can be checked without a scene. Vqk adds the theme's brightness, converts QVariant and
 * QColor arguments and returns maps of named values. The control state objects turn presses and
 * taps into flags and signals.
 */
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "ui_core/controls.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/vqk.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

namespace {

// A cubic Bézier timing curve from (0, 0) to (1, 1): y at the x given.
double bezier(double x1, double y1, double x2, double y2, double x) {
  // One coordinate at parameter s, where a and b are that coordinate of the two control points.
  // The end points are 0 and 1, so the first term vanishes and the last is just s³.
  auto at = [](double a, double b, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
  };
  // x(s) rises monotonically for control points with x in 0..1: bisect it.
  double lo = 0, hi = 1, s = x;
  // Sixty halvings narrow s to about 2^-60. Bisection needs no slope, which matters because x(s)
  // is flat at s = 0 when x1 is 0, as in easeOut.
  for (int i = 0; i < 60; ++i) {
    s = (lo + hi) / 2;
    (at(x1, x2, s) < x ? lo : hi) = s;
  }
  // y is not held to 0..1: dialogSpring's y1 of 1.25 carries it above 1 before it settles.
  return at(y1, y2, s);
}

}  // namespace

// The ends are returned exactly, and the negated test sends NaN to 0. Without the check at 1,
// elasticOut would end on 2^-10 · sin(4.5π) + 1, about 1.001, and leave a small jump.
double vqk_curve(VqkCurve curve, double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  switch (curve) {
    case VqkCurve::easeOut:
      return bezier(0, 0, 0.58, 1, t);
    case VqkCurve::easeIn:
      return bezier(0.42, 0, 1, 1, t);
    case VqkCurve::easeOutCubic:
      return bezier(0.215, 0.61, 0.355, 1, t);
    case VqkCurve::easeInCubic:
      return bezier(0.55, 0.055, 0.675, 0.19, t);
    case VqkCurve::dialogSpring:
      return bezier(0.2, 1.25, 0.35, 1, t);
    case VqkCurve::elasticOut:
      // The period is 0.4 and the shift of 0.1 a quarter of it, so the wave begins at sin(-π/2) =
      // -1 and the curve at 0.
      return std::pow(2, -10 * t) * std::sin((t - 0.1) * 2 * std::numbers::pi / 0.4) + 1;
  }
  return t;
}

// Just the text after the last dot counts: "archive.tar.gz" is looked up as "gz". A name without a
// dot or ending in one has an empty extension and is plain.
VqkFileGlyph vqk_file_glyph(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
  struct Set {
    VqkFileGlyph glyph;
    std::initializer_list<const char*> extensions;
  };
  // Extensions are compared exactly with the lower-cased one, so entries must be lower case and
  // without the dot. The first set that holds a match wins.
  static const Set kSets[] = {
      {VqkFileGlyph::photo, {"png", "jpg", "jpeg", "gif", "bmp", "webp", "heic", "svg", "ico", "tiff"}},
      {VqkFileGlyph::film, {"mp4", "mov", "mkv", "avi", "wmv", "flv", "webm", "m4v"}},
      {VqkFileGlyph::music, {"mp3", "wav", "flac", "aac", "m4a", "ogg", "wma"}},
      {VqkFileGlyph::archive, {"zip", "rar", "7z", "tar", "gz", "bz2", "xz", "dmg", "iso"}},
      {VqkFileGlyph::text,
       {"txt", "md", "log", "json", "xml", "yaml", "yml", "csv", "ini", "conf", "pdf", "doc", "docx"}},
  };
  if (ext.isEmpty()) return VqkFileGlyph::plain;
  for (const Set& set : kSets)
    for (const char* e : set.extensions)
      if (ext == QLatin1String(e)) return set.glyph;
  return VqkFileGlyph::plain;
}

const char* vqk_file_glyph_asset(VqkFileGlyph glyph) {
  switch (glyph) {
    case VqkFileGlyph::photo:
      return "ft-photo";
    case VqkFileGlyph::film:
      return "ft-film";
    case VqkFileGlyph::music:
      return "ft-music";
    case VqkFileGlyph::archive:
      return "ft-archive";
    case VqkFileGlyph::text:
      return "ft-text";
    case VqkFileGlyph::plain:
      break;
  }
  return "ft-doc";
}

// A drive wins over a file, and with neither flag the entry is a folder whatever its name.
// Selection replaces the colour and keeps the asset.
VqkEntryIconLook vqk_entry_icon(bool dark, bool is_drive, bool is_file, const QString& name, bool selected) {
  VqkEntryIconLook look{QStringLiteral("folder"), VqkFt::kFolder};
  if (is_drive)
    look = {QStringLiteral("monitor"), VqkSet::secondary(dark)};
  else if (is_file)
    look = {QString::fromLatin1(vqk_file_glyph_asset(vqk_file_glyph(name))), VqkSet::secondary(dark)};
  if (selected) look.colour = VqkFt::kSelectedText;
  return look;
}

QRgb vqk_file_row_fill(bool dark, bool selected, bool hovered) {
  if (selected) return kVqkBlue;
  return hovered ? VqkFt::hover(dark) : 0x00000000;
}

VqkRowMetrics vqk_row_metrics(bool in_wrap) {
  return in_wrap ? VqkRowMetrics{32, 0, 2, false} : VqkRowMetrics{44, 16, 8, true};
}

// A child of 0.5 or less, or NaN, takes no room at all, so a collapsed child leaves no empty
// padded row. Otherwise 12 is added with a floor of 44: 20 gives 44, 40 gives 52.
double vqk_pad_if_visible_height(double child_height) {
  if (!(child_height > 0.5)) return 0;
  return std::max(child_height + 12, 44.0);
}

bool vqk_top_line_drawn(double box_height) { return box_height >= 2; }

std::pair<double, double> vqk_field_padding(bool product) {
  return product ? std::pair(8.0, 6.0) : std::pair(12.0, 12.0);
}

// A press lights the face only while enabled, but hover does so even when disabled; the disabled
// look comes from the opacity alone.
VqkFace vqk_push_button_face(bool dark, bool hovered, bool pressed, bool enabled) {
  const bool lit = hovered || (pressed && enabled);
  const QRgb fill = lit ? (dark ? 0xFF545456 : 0xFFF2F2F4) : (dark ? 0xFF48484A : 0xFFFFFFFF);
  return {fill, VqkSet::label(dark), dark ? 0xFF5A5A5Eu : 0xFFD1D1D6u, enabled ? 1 : 0.45};
}

// Unchecked, the content colour is 0, fully transparent; checked, the border is.
VqkFace vqk_check_face(bool dark, bool checked, bool enabled) {
  const double opacity = enabled ? 1 : 0.45;
  if (checked) return {kVqkBlue, 0xFFFFFFFF, 0, opacity};
  return {VqkSet::groupBg(dark), 0, 0xFFB8B8BD, opacity};
}

VqkFace vqk_primary_button_face(bool hovered) {
  return {hovered ? kVqkBlueHover : kVqkBlue, 0xFFFFFFFF, 0, 1};
}

VqkFace vqk_pill_button_face(bool dark, bool enabled, bool hovered) {
  if (!enabled) return {VqkFt::field(dark), VqkSet::secondary(dark), 0, 1};
  return {hovered ? kVqkBlueHover : kVqkBlue, 0xFFFFFFFF, 0, 1};
}

// Disabled wins over both hover and the caller's icon colour.
VqkFace vqk_tool_button_face(bool dark, bool enabled, bool hovered, std::optional<QRgb> icon) {
  if (!enabled) return {0, VqkFt::disabled(dark), 0, 1};
  return {hovered ? VqkFt::hover(dark) : 0, icon.value_or(VqkSet::label(dark)), 0, 1};
}

// NaN needs its own test, because std::clamp would hand it back unchanged. Infinities clamp to the
// ends.
double vqk_progress_fraction(double fraction) {
  if (std::isnan(fraction)) return 0;
  return std::clamp(fraction, 0.0, 1.0);
}

// Halves round away from zero: 25 × 0.62 = 15.5 gives 16.
int vqk_icon_glyph_size(double size, double ratio) {
  return static_cast<int>(std::lround(size * ratio));
}

std::pair<QRgb, QRgb> vqk_settings_icon_gradient(QRgb colour) {
  return {vqk_blend(colour, 0xFFFFFFFF, 18), vqk_blend(colour, 0xFF000000, 8)};
}

// The gaps of 8 between columns come off first, and flooring keeps the row from outgrowing the
// width: 400 in 3 columns is (400 - 16) / 3 = 128. A column count below 1 is taken as 1, which
// also avoids dividing by zero.
double vqk_cc_grid_tile_width(double width, int columns) {
  const int n = std::max(columns, 1);
  return std::max(0.0, std::floor((width - 8.0 * (n - 1)) / n));
}

// An "on" tile ignores hover, and in the dark it swaps its colours: white fill with accent
// content.
VqkFace vqk_cc_tile_face(bool dark, bool on, bool hovered, QRgb accent) {
  if (on)
    return {dark ? 0xFFFFFFFF : accent, dark ? accent : 0xFFFFFFFF, vqk_opacity(accent, 35), 1};
  // Alphas floor(255 × 0.09), floor(255 × 0.055), floor(255 × 0.16), floor(255 × 0.1).
  const QRgb fill = dark ? qRgba(255, 255, 255, hovered ? 40 : 25) : qRgba(0, 0, 0, hovered ? 22 : 14);
  return {fill, dark ? 0xFFFFFFFFu : 0xFF1D1D1Fu, 0, 1};
}

QRgb vqk_cc_icon_circle(bool dark, bool on) {
  if (on) return vqk_opacity(0xFFFFFFFF, dark ? 0 : 22);
  return dark ? 0x1FFFFFFF : 0x0F000000;
}

// `press` runs from 0 at rest to 1 fully down. On release at 0.8, elasticOut(0.2) is 1.25, so the
// scale is 0.94 + 0.06 × 1.25 = 1.015, past the rest size. Rest and NaN return exactly 1.
double vqk_cc_tile_scale(double press, bool releasing) {
  if (!(press > 0)) return 1;
  const double p = std::min(press, 1.0);
  if (!releasing) return 1 - 0.06 * vqk_curve(VqkCurve::easeOut, p);
  // The release runs the press from 1 to 0; the spring back follows the elastic-out curve.
  return 0.94 + 0.06 * vqk_curve(VqkCurve::elasticOut, 1 - p);
}

QRgb vqk_cc_section_title(bool dark) { return dark ? 0x99FFFFFF : 0x8C000000; }

// `field` must be one of this object's own flags, since the signal is sent from here. Setting an
// equal value stays silent.
void VqkControlState::set(bool& field, bool value) {
  if (field == value) return;
  field = value;
  emit changed();
}

// The press is dropped before the signal goes out, so listeners see both flags settled after one
// emission.
void VqkControlState::setActionable(bool on) {
  if (on == actionable_) return;
  actionable_ = on;
  if (!on) pressed_ = false;
  emit changed();
}

void VqkControlState::press(double, double) {
  if (actionable_) set(pressed_, true);
}

void VqkControlState::tap() {
  if (actionable_) emit tapped();
}

// The position is stored before the base class emits, so a listener to that signal reads the new
// point.
void VqkTileState::press(double x, double y) {
  if (!actionable()) return;
  tap_position_ = QPointF(x, y);
  VqkControlState::press(x, y);
}

// A counter and not a flag, so that each accepted tap yields a new value even if the last ripple
// is still running.
void VqkTileState::tap() {
  if (!actionable()) return;
  ++ripple_;
  emit rippled();
  VqkControlState::tap();
}

VqkDisclosureState::VqkDisclosureState(QObject* parent) : VqkControlState(parent) {
  setActionable(true);
}

void VqkDisclosureState::setOpen(bool on) {
  if (on == open_) return;
  open_ = on;
  emit openChanged();
}

// Toggles first, so a handler of `tapped` reads the new open state.
void VqkDisclosureState::tap() {
  setOpen(!open_);
  VqkControlState::tap();
}

Vqk::Vqk(Theme& theme) : theme_(&theme) { connect(&theme, &Theme::changed, this, &Vqk::changed); }

Vqk* Vqk::create(QQmlEngine* engine, QJSEngine*) {
  WindowContext* w = WindowContext::of(engine);
  if (!w) return nullptr;
  // The engine owns it and deletes it with itself, before the window's theme.
  return new Vqk(w->theme());
}

// Light when there is no theme.
bool Vqk::dark() const { return theme_ && theme_->dark(); }

namespace {

// fromRgba keeps the alpha; QColor's constructor from a QRgb ignores it and would turn the
// transparent 0 into opaque black.
QVariantMap face_map(const VqkFace& f) {
  return {{"fill", QColor::fromRgba(f.fill)},
          {"content", QColor::fromRgba(f.content)},
          {"border", QColor::fromRgba(f.border)},
          {"opacity", f.opacity}};
}

}  // namespace

QVariantMap Vqk::entryIcon(bool isDrive, bool isFile, const QString& name, bool selected) const {
  const VqkEntryIconLook look = vqk_entry_icon(dark(), isDrive, isFile, name, selected);
  return {{"asset", look.asset}, {"color", QColor::fromRgba(look.colour)}};
}

QVariantMap Vqk::rowMetrics(bool inWrap) const {
  const VqkRowMetrics m = vqk_row_metrics(inWrap);
  return {{"minHeight", m.minHeight}, {"padH", m.padH}, {"padV", m.padV}, {"separator", m.separator}};
}

QVariantMap Vqk::fieldPadding() const {
  const auto [h, v] = vqk_field_padding(theme_ && theme_->product());
  return {{"h", h}, {"v", v}};
}

QVariantMap Vqk::pushButtonFace(bool hovered, bool pressed, bool enabled) const {
  return face_map(vqk_push_button_face(dark(), hovered, pressed, enabled));
}

QVariantMap Vqk::checkFace(bool checked, bool enabled) const {
  return face_map(vqk_check_face(dark(), checked, enabled));
}

QVariantMap Vqk::primaryButtonFace(bool hovered) const {
  return face_map(vqk_primary_button_face(hovered));
}

QVariantMap Vqk::pillButtonFace(bool enabled, bool hovered) const {
  return face_map(vqk_pill_button_face(dark(), enabled, hovered));
}

// An undefined or null icon, or one that gives no valid colour, leaves `c` empty, and the label
// colour is used.
QVariantMap Vqk::toolButtonFace(bool enabled, bool hovered, const QVariant& icon) const {
  std::optional<QRgb> c;
  if (icon.isValid() && !icon.isNull())
    if (const QColor q = icon.value<QColor>(); q.isValid()) c = q.rgba();
  return face_map(vqk_tool_button_face(dark(), enabled, hovered, c));
}

// A value that is not a number goes in as NaN and so shows as 0.
double Vqk::progressFraction(const QVariant& fraction) const {
  bool ok = false;
  const double f = fraction.toDouble(&ok);
  return vqk_progress_fraction(ok ? f : std::nan(""));
}

QVariantList Vqk::settingsIconGradient(const QColor& colour) const {
  const auto [top, bottom] = vqk_settings_icon_gradient(colour.rgba());
  return {QColor::fromRgba(top), QColor::fromRgba(bottom)};
}

QVariantMap Vqk::tileFace(bool on, bool hovered, const QColor& accent) const {
  return face_map(vqk_cc_tile_face(dark(), on, hovered, accent.rgba()));
}

// Names match exactly, including case; an unknown one gives linear motion clamped to 0..1.
double Vqk::curve(const QString& name, double t) const {
  static const std::pair<const char*, VqkCurve> kNames[] = {
      {"easeOut", VqkCurve::easeOut},           {"easeIn", VqkCurve::easeIn},
      {"easeOutCubic", VqkCurve::easeOutCubic}, {"easeInCubic", VqkCurve::easeInCubic},
      {"dialogSpring", VqkCurve::dialogSpring}, {"elasticOut", VqkCurve::elasticOut}};
  for (const auto& [n, c] : kNames)
    if (name == QLatin1String(n)) return vqk_curve(c, t);
  return std::clamp(t, 0.0, 1.0);
}

}  // namespace ui_core
