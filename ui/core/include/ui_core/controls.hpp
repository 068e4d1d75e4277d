#pragma once
// The drop-down of the settings and its product pieces: the model of `ComboBox` (its
// selection rule), the colours of the settings style (`VqkSet`) and of the product popup
// menus (`VqkPopupMenuStyle`), and the row rule of `vqkMenuItem`. The views in
// Quillon.Core (ComboBoxView, VqkComboPopup, VqkPopupFrame, VqkMenuItem) only draw them.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace ui_core {

class Theme;

// The settings style's colours, dark or light.
struct VqkSet {
  static constexpr QRgb groupBg(bool dark) { return dark ? 0xFF2C2C2E : 0xFFFFFFFF; }
  static constexpr QRgb label(bool dark) { return dark ? 0xFFE5E5EA : 0xFF1D1D1F; }
  static constexpr QRgb secondary(bool dark) { return dark ? 0xFF98989D : 0xFF86868B; }
  static constexpr QRgb separator(bool dark) { return dark ? 0xFF3A3A3C : 0xFFE5E5EA; }
};

// The product popup menus: background and outline, the hovered row, labels, dividers.
struct VqkPopupMenuStyle {
  static constexpr double kRadius = 14;
  static constexpr double kBorderWidth = 0.5;
  static constexpr double kTextSize = 13.5;
  static constexpr QRgb bg(bool dark) { return dark ? 0xFF2A2A2D : 0xFFFBFBFD; }
  static constexpr QRgb border(bool dark) { return dark ? 0x33FFFFFF : 0x14000000; }
  static constexpr QRgb hot(bool dark) { return dark ? 0x24FFFFFF : 0x12000000; }
  static constexpr QRgb label(bool dark) { return dark ? 0xFFF5F5F7 : 0xFF1D1D1F; }
  static constexpr QRgb separator(bool dark) { return dark ? 0x26FFFFFF : 0x1A000000; }
};

// The colours that do not follow the brightness.
inline constexpr QRgb kVqkAccent = 0xFF2E7CF6;       // check marks
inline constexpr QRgb kVqkDestructive = 0xFFFF3B30;  // labels of destructive items
inline constexpr QRgb kVqkFrameBorder = 0xFFD1D1D6;  // the drop-down trigger, both brightnesses
inline constexpr QRgb kVqkFrameShadow = 0x1F000000;
// The classic drop-down's border while disabled.
inline constexpr QRgb kComboDisabledBorder = 0xFFCCCCCC;

// One row of a product menu (`_VqkMenuRow`): its label colour and its check slot. A row
// with `checked` left out has no slot; false keeps the slot empty, so that its label
// lines up with the checked row's. The generic entry row (`VqkMenuRow`, `entry`) takes
// the menu's own label colour and the system blue for its check mark.
inline constexpr QRgb kVqkMenuEntryCheck = 0xFF007AFF;
struct VqkMenuRowLook {
  enum class Slot { None, Empty, Check };
  QRgb label;
  Slot slot;
  QRgb fill;  // transparent unless hot
  QRgb check;
};
VqkMenuRowLook vqkMenuRowLook(bool dark, bool destructive, std::optional<bool> checked, bool hot, bool entry = false);

// The colours of these controls for QML, in the window's brightness.
class VqkStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  QML_UNCREATABLE("the window's own")
  Q_PROPERTY(QColor groupBg READ groupBg NOTIFY changed)
  Q_PROPERTY(QColor label READ label NOTIFY changed)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
  Q_PROPERTY(QColor separator READ separator NOTIFY changed)
  Q_PROPERTY(QColor menuBg READ menuBg NOTIFY changed)
  Q_PROPERTY(QColor menuBorder READ menuBorder NOTIFY changed)
  Q_PROPERTY(QColor menuSeparator READ menuSeparator NOTIFY changed)
  Q_PROPERTY(double menuRadius READ menuRadius CONSTANT)
  Q_PROPERTY(double menuBorderWidth READ menuBorderWidth CONSTANT)
  Q_PROPERTY(double menuTextSize READ menuTextSize CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  Q_PROPERTY(QColor frameBorder READ frameBorder CONSTANT)
  Q_PROPERTY(QColor frameShadow READ frameShadow CONSTANT)
  Q_PROPERTY(QColor comboBorder READ comboBorder NOTIFY changed)
  Q_PROPERTY(QColor comboDisabledBorder READ comboDisabledBorder CONSTANT)
 public:
  explicit VqkStyle(Theme& theme);
  static VqkStyle* create(QQmlEngine* engine, QJSEngine*);
  QColor groupBg() const { return pick(VqkSet::groupBg); }
  QColor label() const { return pick(VqkSet::label); }
  QColor secondary() const { return pick(VqkSet::secondary); }
  QColor separator() const { return pick(VqkSet::separator); }
  QColor menuBg() const { return pick(VqkPopupMenuStyle::bg); }
  QColor menuBorder() const { return pick(VqkPopupMenuStyle::border); }
  QColor menuSeparator() const { return pick(VqkPopupMenuStyle::separator); }
  double menuRadius() const { return VqkPopupMenuStyle::kRadius; }
  double menuBorderWidth() const { return VqkPopupMenuStyle::kBorderWidth; }
  double menuTextSize() const { return VqkPopupMenuStyle::kTextSize; }
  QColor accent() const { return QColor::fromRgba(kVqkAccent); }
  QColor frameBorder() const { return QColor::fromRgba(kVqkFrameBorder); }
  QColor frameShadow() const { return QColor::fromRgba(kVqkFrameShadow); }
  // The theme's own border colour of a drop-down (classic look).
  QColor comboBorder() const;
  QColor comboDisabledBorder() const { return QColor::fromRgba(kComboDisabledBorder); }
  // `vqkMenuRowLook` for a view: {"label", "slot" ("none", "empty", "check"), "fill",
  // "check"}; `checked` undefined or null leaves the slot out.
  Q_INVOKABLE QVariantMap menuRow(bool destructive, const QVariant& checked, bool hot, bool entry = false) const;

 signals:
  void changed();

 private:
  bool dark() const;
  QColor pick(QRgb (*colour)(bool)) const { return QColor::fromRgba(colour(dark())); }
  QPointer<Theme> theme_;
};

// The settings drop-down: display values, one per key, and the selection. The selection
// starts at `initialKey` (the first value when the key is absent); picking another value
// calls `onChanged` with the key of the first equal display value.
class ComboBox : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(QStringList keys READ keys CONSTANT)
  Q_PROPERTY(QStringList values READ values CONSTANT)
  Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
  Q_PROPERTY(QString current READ current NOTIFY currentChanged)
  Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentChanged)
 public:
  // Throws std::invalid_argument unless there is one display value per key.
  ComboBox(QStringList keys, QStringList values, const QString& initialKey,
           std::function<void(const QString& key)> onChanged, bool enabled = true, QObject* parent = nullptr);
  const QStringList& keys() const { return keys_; }
  const QStringList& values() const { return values_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  // The display value shown; empty when there are no values.
  const QString& current() const { return current_; }
  // The position of the first display value equal to the current one; -1 without values.
  int currentIndex() const { return static_cast<int>(values_.indexOf(current_)); }
  // A pick of the menu. Nothing happens when it is empty, the current value, not one of
  // the display values, or the box is disabled.
  Q_INVOKABLE void pick(const QString& value);

 signals:
  void enabledChanged();
  void currentChanged();

 private:
  QStringList keys_, values_;
  std::function<void(const QString&)> on_changed_;
  bool enabled_;
  QString current_;
};

}  // namespace ui_core
