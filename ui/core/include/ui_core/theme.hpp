#pragma once
// The light and dark looks of a window, the theme-mode preference ("theme" local option)
// and the switch between them; the colours QML views read, classic or product look.
#include <QColor>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

namespace ui_core {

// Makes the app's controls style, Quillon.Style, the one every engine's controls take: it
// draws each label, tool tip and placeholder as plain text. Before the first engine loads
// QtQuick.Controls (the first WindowContext calls it); later calls change nothing.
void use_controls_style();

enum class ThemeMode { light, dark, system };
QString to_short_string(ThemeMode m);
// "light" and "dark" name themselves; anything else (empty, "system") follows the system.
ThemeMode theme_mode_of(const QString& option);

// The app's own colours, in their order.
struct ColorThemeExtension {
  enum Field {
    windowBorder,
    comboBorder,
    toolbarBorder,
    selectedBackground,
    dragHandle,
    shadow,
    errorBannerBackground,
    selfTag,
    toastBackground,
    toastText,
    divider,
    kCount
  };
  std::array<QRgb, kCount> colours{};
  static ColorThemeExtension light();
  static ColorThemeExtension dark();
  ColorThemeExtension lerp(const ColorThemeExtension& other, double t) const;
  bool operator==(const ColorThemeExtension&) const = default;
};

// The tab bar's colours, in their order.
struct TabbarTheme {
  enum Field {
    selectedTabIconColor,
    unselectedTabIconColor,
    selectedTextColor,
    unselectedTextColor,
    selectedIconColor,
    unselectedIconColor,
    dividerColor,
    hoverColor,
    closeHoverColor,
    selectedTabBackgroundColor,
    kCount
  };
  static constexpr const char* kNames[kCount] = {
      "selectedTabIconColor", "unselectedTabIconColor", "selectedTextColor",
      "unselectedTextColor",  "selectedIconColor",      "unselectedIconColor",
      "dividerColor",         "hoverColor",             "closeHoverColor",
      "selectedTabBackgroundColor"};
  std::array<QRgb, kCount> colours{};
  static TabbarTheme light();
  static TabbarTheme dark();
  TabbarTheme lerp(const TabbarTheme& other, double t) const;
  bool operator==(const TabbarTheme&) const = default;
};

// The scroll bar's sizes and its thumb's colour by state.
struct ScrollbarTheme {
  static constexpr double kThickness = 6;
  static constexpr double kMargin = 4;  // from the scrolled view's edge
  QRgb dragged, hovered, idle;
  static ScrollbarTheme light();
  static ScrollbarTheme dark();
  QRgb thumb(bool pressed, bool hovered_now) const {
    return pressed ? dragged : hovered_now ? hovered : idle;
  }
};

// The product look's palette: each colour in the brightness asked for.
struct VqkColors {
  QRgb text, subText, mutedText, content, pageBg, hover, selected, border, topbar, sidebar,
      sidebarBottom, bannerBg, bannerBorder;
  static VqkColors of(bool dark);
};

// The product look's colours that are the same in both brightnesses.
inline constexpr QRgb kVqkBlue = 0xFF2E7CF6;       // product blue: primary, selected, focus
inline constexpr QRgb kVqkBlueHover = 0xFF1F6AE0;  // hovered primary, pressed dialog primary
inline constexpr QRgb kVqkLink = 0xFF2468F2;       // text (link) buttons
inline constexpr QRgb kVqkIosAccentLight = 0xFF007AFF;
inline constexpr QRgb kVqkIosAccentDark = 0xFF0A84FF;
inline constexpr QRgb kVqkGreen = 0xFF34C759;  // switch on-track, a met password rule's icon
inline constexpr QRgb kVqkRuleMetText = 0xFF248A3D;
inline constexpr QRgb kVqkRuleUnmetIcon = 0xFF8E8E93;
inline constexpr QRgb kVqkRuleUnmetText = 0xFF6E6E73;
inline constexpr QRgb kVqkError = 0xFFFF3B30;  // field error border, destructive items

// C with its alpha replaced by `percent` % (45 % is alpha 115).
QRgb vqk_opacity(QRgb c, double percent);
// C with each channel moved `percent` % of the way towards D.
QRgb vqk_blend(QRgb c, QRgb d, double percent);
// One physical pixel in logical units; a ratio that is not a positive number counts as 1.
double vqk_hairline(double device_pixel_ratio);

// The contrast of `fg` drawn over the opaque `bg` (its alpha laid onto it), as the WCAG
// ratio of relative luminances, 1 to 21. Icons and control outlines need 3, text 4.5.
double contrast_ratio(QRgb fg, QRgb bg);

// The top bar's online pill: its dot, its fill (the dot's colour, thin) and its label,
// which reads at 4.5:1 on the fill over the bar.
struct VqkOnlinePill {
  QRgb dot, fill, label;
  static VqkOnlinePill of(bool online, bool dark);
};

// How a product button's face follows its state: `_button` of the app-wide theme, `flat`
// of the shell theme, `mac` of the dialog theme.
enum class VqkButtonKind { ios, flat, mac };
struct VqkButtonState {
  bool disabled = false, pressed = false, hovered = false;
};
struct VqkButtonFace {
  QRgb bg, fg;
  bool operator==(const VqkButtonFace&) const = default;
};
// The face for a state, the first matching rule winning (disabled, pressed, hovered).
// `alt` is the hover fill of `flat` and the pressed fill of `mac`. A transparent
// background stays transparent in every state of every kind: a disabled link button is
// never a grey box.
VqkButtonFace vqk_button_face(VqkButtonKind kind, QRgb bg, QRgb fg, VqkButtonState state,
                              std::optional<QRgb> alt = std::nullopt);

// One kind of button of a product theme: its colours (for `vqk_button_face`) and sizes.
struct VqkButtonStyle {
  VqkButtonKind kind;
  QRgb bg, fg;
  std::optional<QRgb> alt;
  double radius, textSize;
  int weight;  // CSS-like: 400 regular, 500 medium, 600 semi-bold
  double padH, padV, minW, minH;
  QRgb outline = 0;
  double outlineWidth = 0;
  double elevation = 0;
  QRgb shadow = 0;
  double height = 0;  // fixed height; 0: free
};

// The components a product theme replaces, as one set of values. Where a theme leaves a
// component of its base alone, the value is the base look's (a 0 colour: none).
struct VqkThemeValues {
  QRgb accent;
  QRgb pageBg = 0;
  QRgb hoverFill = 0;  // default hover fill of list rows
  bool compact = false;
  VqkButtonStyle raised, outlined, text;
  QRgb iconHover = 0;  // icon buttons' hover overlay
  QRgb switchThumb, switchTrackOn, switchTrackOff;
  QRgb switchOutlineOff;  // round a track that is off, which alone hardly shows on a card
  QRgb checkFill, checkMark, checkOutline;
  double checkRadius, checkOutlineWidth;
  QRgb radioOn, radioOff;
  double fieldPadH, fieldPadV, fieldRadius;
  QRgb fieldFill = 0, fieldBorder = 0;
  double fieldBorderWidth = 0;
  QRgb fieldFocus;
  double fieldFocusWidth;
  QRgb fieldError = 0;
  double fieldErrorWidth = 0;
  QRgb fieldHint = 0, fieldLabel = 0;
  double fieldHintSize = 0;
  QRgb menuBg, menuOutline;
  double menuRadius, menuOutlineWidth, menuPadV, menuElevation;
  QRgb menuShadow = 0;
  double menuTextSize;
  QRgb menuText;
  QRgb dialogBg = 0, dialogOutline = 0, dialogShadow = 0, dialogText = 0;
  double dialogRadius = 0, dialogOutlineWidth = 0, dialogElevation = 0;
  double dialogTitleSize = 0, dialogContentSize = 0, dialogLineHeight = 0;
  QRgb tipBg, tipText;
  double tipRadius, tipTextSize;
  int tipDelayMs;
  double scrollThickness = 0, scrollRadius = 0;
  QRgb scrollThumb = 0;
  QRgb divider;
  double dividerThickness, dividerSpace;
  QRgb card;
  double cardRadius;
  QRgb cardOutline = 0;
  double cardOutlineWidth = 0;
  QRgb sliderActive = 0, sliderInactive = 0, sliderThumb = 0, sliderBubble = 0;
  double sliderThumbRadius = 0, sliderTrack = 0;
  QRgb progress = 0, progressTrack = 0;
  double progressHeight = 0;
};

// The app-wide product theme (`vqkIosTheme`), the shell's denser one (`vqkDesktopTheme`)
// and the dialogs' (`vqkDialogTheme`, over the shell's), for a brightness and a hairline.
VqkThemeValues vqk_ios_theme(bool dark);
VqkThemeValues vqk_desktop_theme(bool dark, double hairline);
VqkThemeValues vqk_dialog_theme(bool dark, double hairline);

// The colours and sizes of the window's look, for its views.
class Theme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(bool product READ product NOTIFY changed)
  Q_PROPERTY(QColor background READ background NOTIFY changed)
  Q_PROPERTY(QColor card READ card NOTIFY changed)
  Q_PROPERTY(QColor text READ text NOTIFY changed)
  Q_PROPERTY(QColor subText READ subText NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor error READ error NOTIFY changed)
  Q_PROPERTY(QColor mask READ mask NOTIFY changed)
  Q_PROPERTY(QColor dialogBackground READ dialogBackground NOTIFY changed)
  Q_PROPERTY(QColor dialogBorder READ dialogBorder NOTIFY changed)
  Q_PROPERTY(double dialogRadius READ dialogRadius NOTIFY changed)
  Q_PROPERTY(QColor primaryButton READ primaryButton NOTIFY changed)
  Q_PROPERTY(QColor primaryButtonText READ primaryButtonText NOTIFY changed)
  Q_PROPERTY(QColor outlineButton READ outlineButton NOTIFY changed)
  Q_PROPERTY(QColor outlineButtonBorder READ outlineButtonBorder NOTIFY changed)
  Q_PROPERTY(QColor outlineButtonText READ outlineButtonText NOTIFY changed)
  Q_PROPERTY(QColor toastBackground READ toastBackground NOTIFY changed)
  Q_PROPERTY(QColor toastText READ toastText NOTIFY changed)
  Q_PROPERTY(QColor toastBorder READ toastBorder NOTIFY changed)
  Q_PROPERTY(QColor errorBanner READ errorBanner NOTIFY changed)
  Q_PROPERTY(QVariantMap tabbar READ tabbarColours NOTIFY changed)
  Q_PROPERTY(double scrollbarThickness READ scrollbarThickness CONSTANT)
  Q_PROPERTY(double scrollbarMargin READ scrollbarMargin CONSTANT)
  Q_PROPERTY(QColor idleIcon READ idleIcon NOTIFY changed)
  Q_PROPERTY(QColor toolTipBackground READ toolTipBackground NOTIFY changed)
  Q_PROPERTY(QColor toolTipText READ toolTipText NOTIFY changed)
  Q_PROPERTY(int toolTipDelay READ toolTipDelay CONSTANT)
  Q_PROPERTY(QVariantMap vqk READ vqk NOTIFY changed)
 public:
  // A tool tip shows after the pointer rests this long.
  static constexpr int kToolTipDelayMs = 1500;
  explicit Theme(bool product) : product_(product) {}
  bool dark() const { return dark_; }
  bool product() const { return product_; }
  void setProduct(bool p) {
    if (p == product_) return;
    product_ = p;
    emit changed();
  }
  void setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit changed();
  }
  const ColorThemeExtension& extension() const;
  const TabbarTheme& tabbar() const;
  const ScrollbarTheme& scrollbar() const;

  QColor background() const;
  QColor card() const;
  QColor text() const;
  QColor subText() const;
  QColor accent() const;
  QColor error() const;
  QColor mask() const;
  QColor dialogBackground() const;
  QColor dialogBorder() const;
  double dialogRadius() const;
  QColor primaryButton() const;
  QColor primaryButtonText() const;
  QColor outlineButton() const;
  QColor outlineButtonBorder() const;
  QColor outlineButtonText() const;
  QColor toastBackground() const;
  QColor toastText() const;
  QColor toastBorder() const;
  QColor errorBanner() const;
  QVariantMap tabbarColours() const;
  double scrollbarThickness() const { return ScrollbarTheme::kThickness; }
  double scrollbarMargin() const { return ScrollbarTheme::kMargin; }
  QColor toolTipBackground() const;
  QColor toolTipText() const;
  int toolTipDelay() const { return kToolTipDelayMs; }

  // The sub-themes of the controls style, by the control's state.
  Q_INVOKABLE QColor scrollbarThumb(bool pressed, bool hovered) const;
  Q_INVOKABLE QColor radio(bool checked, bool enabled) const;
  Q_INVOKABLE QColor switchThumb(bool checked, bool enabled) const;
  Q_INVOKABLE QColor switchTrack(bool checked, bool enabled) const;
  Q_INVOKABLE QColor checkBox(bool checked, bool enabled) const;
  // An icon button at rest (its hover takes the text colour): 3:1 on the background.
  QColor idleIcon() const;
  // The online pill's colours ("dot", "fill", "label").
  Q_INVOKABLE QVariantMap onlinePill(bool online) const;

  // The product palette of the current brightness, by `VqkColors` name, and the fixed
  // colours ("blue", "blueHover", "link", "green", "error").
  QVariantMap vqk() const;
  // The controls style's values in the product look: the theme "ios", "desktop" or
  // "dialog" (anything else: "ios") by `VqkThemeValues` name, colours as QColor, sizes as
  // numbers, buttons as maps; the style keeps its classic values outside the product look.
  Q_INVOKABLE QVariantMap look(const QString& variant, double hairline = 1) const;
  // The face of a button ("raised", "outlined" or "text") of a variant in a state:
  // {"bg", "fg"}.
  Q_INVOKABLE QVariantMap buttonFace(const QString& variant, const QString& button, bool enabled,
                                     bool pressed, bool hovered, double hairline = 1) const;
  Q_INVOKABLE double hairline(double devicePixelRatio) const { return vqk_hairline(devicePixelRatio); }

 signals:
  void changed();

 private:
  QColor pick(QRgb light, QRgb dark) const { return QColor::fromRgba(dark_ ? dark : light); }
  bool product_;
  bool dark_ = false;
};

}  // namespace ui_core
