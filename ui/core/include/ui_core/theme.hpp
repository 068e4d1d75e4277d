#pragma once
// The light and dark looks of a window, the theme-mode preference ("theme" local option)
// and the switch between them; the colours QML views read, classic or product look.
#include <QColor>
#include <QObject>
#include <QRgb>
#include <QString>

#include <array>
#include <functional>

namespace ui_core {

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
 public:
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

 signals:
  void changed();

 private:
  QColor pick(QRgb light, QRgb dark) const { return QColor::fromRgba(dark_ ? dark : light); }
  bool product_;
  bool dark_ = false;
};

}  // namespace ui_core
