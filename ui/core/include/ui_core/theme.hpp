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
  Q_PROPERTY(QColor toolTipBackground READ toolTipBackground NOTIFY changed)
  Q_PROPERTY(QColor toolTipText READ toolTipText NOTIFY changed)
  Q_PROPERTY(int toolTipDelay READ toolTipDelay CONSTANT)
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

 signals:
  void changed();

 private:
  QColor pick(QRgb light, QRgb dark) const { return QColor::fromRgba(dark_ ? dark : light); }
  bool product_;
  bool dark_ = false;
};

}  // namespace ui_core
