#pragma once
// The product controls' state and rules: the attached `VqkTheme` (which product theme a
// subtree takes, and its hairline), the settings rows, the common controls and the
// control-centre tiles. Their views in Quillon.Core only lay out and draw.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>

#include <optional>

class QQuickWindow;

namespace ui_core {

// Attached to any item: `desktop` selects the shell's denser theme (`vqkDesktopTheme`) for
// the item and everything below it, until a descendant sets it otherwise; `hairline` is one
// physical pixel of the item's window.
class VqkTheme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_ATTACHED(VqkTheme)
  QML_UNCREATABLE("attached only")
  Q_PROPERTY(bool desktop READ desktop WRITE setDesktop RESET resetDesktop NOTIFY desktopChanged)
  Q_PROPERTY(QString variant READ variant NOTIFY desktopChanged)
  Q_PROPERTY(double hairline READ hairline NOTIFY hairlineChanged)
 public:
  explicit VqkTheme(QObject* owner);
  static VqkTheme* qmlAttachedProperties(QObject* owner) { return new VqkTheme(owner); }
  // The nearest explicit setting at or above the item; false when none.
  bool desktop() const;
  void setDesktop(bool on);
  void resetDesktop();
  // "desktop" or "ios": the controls style's name of the theme.
  QString variant() const { return desktop() ? QStringLiteral("desktop") : QStringLiteral("ios"); }
  double hairline() const;

 signals:
  void desktopChanged();
  void hairlineChanged();

 private:
  void watch_window(QQuickWindow* w);
  // Tells this item's attached objects, and those below it, that the setting may differ.
  static void notify_below(QQuickItem* item);
  QPointer<QQuickItem> item_;
  QPointer<QQuickWindow> window_;
  QMetaObject::Connection screen_;
  std::optional<bool> own_;
};

}  // namespace ui_core
