#pragma once
// The product controls' state and rules: the attached `VqkTheme` (which product theme a
// subtree takes, and its hairline), the settings rows, the common controls and the
// control-centre tiles. Their views in Quillon.Core only lay out and draw.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QQuickItem>

#include <optional>
#include <utility>

class QQuickWindow;
class QQmlEngine;
class QJSEngine;

namespace ui_core {

class Theme;

// Attached to any item: `desktop` selects the shell's denser theme (`vqkDesktopTheme`) for
// the item and everything below it, until a descendant sets it otherwise; `hairline` is one
// physical pixel of the item's window.
class VqkTheme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_ATTACHED(VqkTheme)
  QML_UNCREATABLE("attached only")
  Q_PROPERTY(bool desktop READ desktop WRITE setDesktop RESET resetDesktop NOTIFY desktopChanged)
  // The dialogs' theme (over the shell's) below an alert frame of the product look.
  Q_PROPERTY(bool dialog READ dialog WRITE setDialog RESET resetDialog NOTIFY desktopChanged)
  Q_PROPERTY(QString variant READ variant NOTIFY desktopChanged)
  Q_PROPERTY(double hairline READ hairline NOTIFY hairlineChanged)
 public:
  explicit VqkTheme(QObject* owner);
  static VqkTheme* qmlAttachedProperties(QObject* owner) { return new VqkTheme(owner); }
  // The nearest explicit setting at or above the item; false when none.
  bool desktop() const;
  void setDesktop(bool on);
  void resetDesktop();
  bool dialog() const;
  void setDialog(bool on);
  void resetDialog();
  // "dialog", "desktop" or "ios": the controls style's name of the theme.
  QString variant() const {
    if (dialog()) return QStringLiteral("dialog");
    return desktop() ? QStringLiteral("desktop") : QStringLiteral("ios");
  }
  double hairline() const;

 signals:
  void desktopChanged();
  void hairlineChanged();

 private:
  void watch_window(QQuickWindow* w);
  // The nearest explicit value of `own` at or above the item; false when none.
  bool inherited(std::optional<bool> VqkTheme::*own) const;
  void set_own(std::optional<bool> VqkTheme::*own, std::optional<bool> value);
  // Tells this item's attached objects, and those below it, that the setting may differ.
  static void notify_below(QQuickItem* item);
  QPointer<QQuickItem> item_;
  QPointer<QQuickWindow> window_;
  QMetaObject::Connection screen_;
  std::optional<bool> own_;
  std::optional<bool> own_dialog_;
};

// The product look's timing curves, t and the result from 0 to 1 (the dialog spring and
// elastic-out overshoot on the way).
enum class VqkCurve { easeOut, easeIn, easeOutCubic, easeInCubic, dialogSpring, elasticOut };
double vqk_curve(VqkCurve curve, double t);

// Colours of the file-transfer and port-forward pages, which these controls borrow too
// (`VqkFt`).
struct VqkFt {
  static constexpr QRgb page(bool dark) { return dark ? 0xFF1C1C1E : 0xFFF2F2F7; }
  // Rows at odd positions of an entry list.
  static constexpr QRgb stripe(bool dark) { return dark ? 0xFF313133 : 0xFFF7F7F9; }
  static constexpr QRgb field(bool dark) { return dark ? 0xFF3A3A3C : 0xFFEFEFF2; }
  static constexpr QRgb hover(bool dark) { return dark ? 0xFF3D3D40 : 0xFFE9E9ED; }
  static constexpr QRgb disabled(bool dark) { return dark ? 0xFF5E5E62 : 0xFFC0C0C6; }
  // The same in both brightnesses. The accent (selected row, outline, tile, default badge,
  // progress) is `kVqkBlue`.
  static constexpr QRgb kFolder = 0xFF4A9BF5;
  static constexpr QRgb kSelectedMeta = 0xFFDDE8FF;  // modified and size texts of a selected row
  static constexpr QRgb kDeleteBadge = 0xFFFF3B30;
  static constexpr QRgb kClassicTabBorder = 0xFF0071FF;
  static constexpr QRgb kSelectedText = 0xFFFFFFFF;  // name and icon of a selected row
};

// The glyph of a file by the last extension of its name, compared in lower case.
enum class VqkFileGlyph { photo, film, music, archive, text, plain };
VqkFileGlyph vqk_file_glyph(const QString& name);
// The asset name (":/assets/vqk/") of a file glyph.
const char* vqk_file_glyph_asset(VqkFileGlyph glyph);

// An entry's icon (`vqkEntryIcon`): the asset and its colour. A drive is a computer and a
// file its type's glyph, both secondary; a folder is blue; any of them white when selected.
struct VqkEntryIconLook {
  QString asset;
  QRgb colour;
  bool operator==(const VqkEntryIconLook&) const = default;
};
VqkEntryIconLook vqk_entry_icon(bool dark, bool is_drive, bool is_file, const QString& name, bool selected);

// `VqkFileRowFrame`'s fill: the accent when selected, the hover colour under the mouse,
// else none (transparent).
QRgb vqk_file_row_fill(bool dark, bool selected, bool hovered);

// A settings row (`VqkRow`) on its own in a group, or nested inside another control of
// it (in a `VqkRowWrap`): 32 high at least, no side padding and no separator.
struct VqkRowMetrics {
  double minHeight, padH, padV;
  bool separator;
};
VqkRowMetrics vqk_row_metrics(bool in_wrap);
// The height a wrapped child takes (`_RenderPadIfVisible`): a child that hides itself (0.5
// high or less) takes none, and so leaves no separator.
double vqk_pad_if_visible_height(double child_height);
// `_TopLinePainter` paints nothing on a box less than 2 high.
bool vqk_top_line_drawn(double box_height);
// `vqkFieldPadding`: horizontal and vertical.
std::pair<double, double> vqk_field_padding(bool product);

// A control's face: fill, content (text or glyph) and border colours, and its opacity.
struct VqkFace {
  QRgb fill, content, border;
  double opacity = 1;
  bool operator==(const VqkFace&) const = default;
};
// `VqkPushButton`: hovered or pressed lighten (light) or raise (dark) the face; without a
// tap action it is 45 % opaque and still follows hover.
VqkFace vqk_push_button_face(bool dark, bool hovered, bool pressed, bool enabled);
// `VqkCheckbox` and `VqkRadio` in the product look (content: the mark's colour).
VqkFace vqk_check_face(bool dark, bool checked, bool enabled);
// `VqkPrimaryButton` has no disabled look.
VqkFace vqk_primary_button_face(bool hovered);
// `VqkPillButton` ignores hover while disabled.
VqkFace vqk_pill_button_face(bool dark, bool enabled, bool hovered);
// `VqkToolButton`: the given icon colour wins while enabled.
VqkFace vqk_tool_button_face(bool dark, bool enabled, bool hovered, std::optional<QRgb> icon);
// `VqkThinProgress`: clamped to 0..1; a value that is not a number is 0.
double vqk_progress_fraction(double fraction);
// The icon of `VqkTileIcon` (0.64) and `VqkSettingsIcon` (0.62): ratio × size rounded,
// halves away from zero.
int vqk_icon_glyph_size(double size, double ratio);
// `VqkSettingsIcon`'s gradient: the colour 18 % towards white on top, 8 % towards black below.
std::pair<QRgb, QRgb> vqk_settings_icon_gradient(QRgb colour);
// `vqkCCGrid`: the width of every tile of n columns in width W, 8 between them.
double vqk_cc_grid_tile_width(double width, int columns);
// `VqkCCTile`: on, the accent (light) or white (dark) with the other as content and a
// shadow of the accent at 35 %; off, a translucent fill by hover. `border` is the shadow.
VqkFace vqk_cc_tile_face(bool dark, bool on, bool hovered, QRgb accent);
// The row layout's icon circle.
QRgb vqk_cc_icon_circle(bool dark, bool on);
// The tile's scale: 1 at rest, 0.94 fully pressed; the release springs back by the
// elastic-out curve and ends at exactly 1.
double vqk_cc_tile_scale(double press, bool releasing);
// `VqkCCSection`'s title colour.
QRgb vqk_cc_section_title(bool dark);

// The hover and press state of a product control. Without a tap action (`actionable`
// false) it is never pressed and never taps; hover is followed either way.
class VqkControlState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool actionable READ actionable WRITE setActionable NOTIFY changed)
  Q_PROPERTY(bool hovered READ hovered NOTIFY changed)
  Q_PROPERTY(bool pressed READ pressed NOTIFY changed)
 public:
  using QObject::QObject;
  bool actionable() const { return actionable_; }
  void setActionable(bool on);
  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  Q_INVOKABLE void enter() { set(hovered_, true); }
  Q_INVOKABLE void exit() { set(hovered_, false); }
  // Tap-down at a position in the control.
  Q_INVOKABLE virtual void press(double x = 0, double y = 0);
  Q_INVOKABLE void release() { set(pressed_, false); }
  Q_INVOKABLE void cancel() { set(pressed_, false); }
  // A completed tap (after the release): runs the action through `tapped`.
  Q_INVOKABLE virtual void tap();

 signals:
  void changed();
  void tapped();

 protected:
  void set(bool& field, bool value);

 private:
  bool actionable_ = false, hovered_ = false, pressed_ = false;
};

// `VqkCCTile`'s state: the press, the last tap-down position (the origin at start) and a
// ripple that every completed tap restarts (`ripple` counts them).
class VqkTileState : public VqkControlState {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QPointF tapPosition READ tapPosition NOTIFY rippled)
  Q_PROPERTY(int ripple READ ripple NOTIFY rippled)
 public:
  using VqkControlState::VqkControlState;
  QPointF tapPosition() const { return tap_position_; }
  int ripple() const { return ripple_; }
  void press(double x, double y) override;
  void tap() override;

 signals:
  void rippled();

 private:
  QPointF tap_position_;
  int ripple_ = 0;
};

// `VqkCCDisclosure`'s state: open or closed, toggled by each tap on the header.
class VqkDisclosureState : public VqkControlState {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
 public:
  explicit VqkDisclosureState(QObject* parent = nullptr);
  bool open() const { return open_; }
  void setOpen(bool on);
  void tap() override;

 signals:
  void openChanged();

 private:
  bool open_ = false;
};

// The rules above for QML, in the window's brightness. Faces are {"fill", "content",
// "border", "opacity"}.
class Vqk : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  QML_UNCREATABLE("the window's own")
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(QColor ftField READ ftField NOTIFY changed)
  Q_PROPERTY(QColor ftPage READ ftPage NOTIFY changed)
  Q_PROPERTY(QColor ftStripe READ ftStripe NOTIFY changed)
  Q_PROPERTY(QColor ftHover READ ftHover NOTIFY changed)
  Q_PROPERTY(QColor ftDisabled READ ftDisabled NOTIFY changed)
  Q_PROPERTY(QColor ftFolder READ ftFolder CONSTANT)
  Q_PROPERTY(QColor ftSelectedMeta READ ftSelectedMeta CONSTANT)
  Q_PROPERTY(QColor ftDeleteBadge READ ftDeleteBadge CONSTANT)
  Q_PROPERTY(QColor ftClassicTabBorder READ ftClassicTabBorder CONSTANT)
  Q_PROPERTY(QColor sectionTitle READ sectionTitle NOTIFY changed)
 public:
  explicit Vqk(Theme& theme);
  static Vqk* create(QQmlEngine* engine, QJSEngine*);
  bool dark() const;
  QColor ftField() const { return QColor::fromRgba(VqkFt::field(dark())); }
  QColor ftPage() const { return QColor::fromRgba(VqkFt::page(dark())); }
  QColor ftStripe() const { return QColor::fromRgba(VqkFt::stripe(dark())); }
  QColor ftHover() const { return QColor::fromRgba(VqkFt::hover(dark())); }
  QColor ftDisabled() const { return QColor::fromRgba(VqkFt::disabled(dark())); }
  QColor ftFolder() const { return QColor::fromRgba(VqkFt::kFolder); }
  QColor ftSelectedMeta() const { return QColor::fromRgba(VqkFt::kSelectedMeta); }
  QColor ftDeleteBadge() const { return QColor::fromRgba(VqkFt::kDeleteBadge); }
  QColor ftClassicTabBorder() const { return QColor::fromRgba(VqkFt::kClassicTabBorder); }
  // `vqk_entry_icon` for a view: {"asset", "color"}.
  Q_INVOKABLE QVariantMap entryIcon(bool isDrive, bool isFile, const QString& name, bool selected) const;
  Q_INVOKABLE QColor fileRowFill(bool selected, bool hovered) const {
    return QColor::fromRgba(vqk_file_row_fill(dark(), selected, hovered));
  }
  QColor sectionTitle() const { return QColor::fromRgba(vqk_cc_section_title(dark())); }
  Q_INVOKABLE QVariantMap rowMetrics(bool inWrap) const;
  Q_INVOKABLE double padIfVisibleHeight(double childHeight) const {
    return vqk_pad_if_visible_height(childHeight);
  }
  Q_INVOKABLE bool topLineDrawn(double boxHeight) const { return vqk_top_line_drawn(boxHeight); }
  Q_INVOKABLE QVariantMap fieldPadding() const;
  Q_INVOKABLE QVariantMap pushButtonFace(bool hovered, bool pressed, bool enabled) const;
  Q_INVOKABLE QVariantMap checkFace(bool checked, bool enabled) const;
  Q_INVOKABLE QVariantMap primaryButtonFace(bool hovered) const;
  Q_INVOKABLE QVariantMap pillButtonFace(bool enabled, bool hovered) const;
  // `icon` undefined or an invalid colour: none given.
  Q_INVOKABLE QVariantMap toolButtonFace(bool enabled, bool hovered, const QVariant& icon) const;
  Q_INVOKABLE double progressFraction(const QVariant& fraction) const;
  Q_INVOKABLE int iconGlyphSize(double size, double ratio) const { return vqk_icon_glyph_size(size, ratio); }
  Q_INVOKABLE QVariantList settingsIconGradient(const QColor& colour) const;
  Q_INVOKABLE double gridTileWidth(double width, int columns) const {
    return vqk_cc_grid_tile_width(width, columns);
  }
  Q_INVOKABLE QVariantMap tileFace(bool on, bool hovered, const QColor& accent) const;
  Q_INVOKABLE QColor iconCircle(bool on) const { return QColor::fromRgba(vqk_cc_icon_circle(dark(), on)); }
  Q_INVOKABLE double tileScale(double press, bool releasing) const {
    return vqk_cc_tile_scale(press, releasing);
  }
  Q_INVOKABLE double curve(const QString& name, double t) const;

 signals:
  void changed();

 private:
  QPointer<Theme> theme_;
};

}  // namespace ui_core
