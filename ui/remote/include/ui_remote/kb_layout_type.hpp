#pragma once
// The local keyboard's layout type ("ISO", "Not ISO"), as the core stores it and as the
// process last read it, and the dialog in which the user picks it. On this desktop the
// type matters for no peer, so the first image of a session never offers the dialog; the
// keyboard menu may still open it. Window thread.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

#include "ui_core/shared_state.hpp"

namespace ui_core {
class Dialog;
class DialogButtonModel;
class OverlayDialogManager;
class WindowContext;
}  // namespace ui_core

namespace ui_remote {

inline const QString kKBLayoutTypeISO = QStringLiteral("ISO");
inline const QString kKBLayoutTypeNotISO = QStringLiteral("Not ISO");

// The process-wide layout type, empty until read from the core.
ui_core::ObservableText& KBLayoutType();

// The local platform for which the peer's keyboard layout type matters, empty when it
// does not: on a macOS local machine that is every peer.
QString getLocalPlatformForKBLayoutType(const QString& peerPlatform);

// The first image's check: reads the stored type and shows the dialog when none is
// stored, only when the layout type matters for this peer.
void showKBLayoutTypeChooserIfNeeded(ui_core::WindowContext& w, const QString& peerPlatform,
                                     ui_core::OverlayDialogManager& dialogs);
QFuture<QVariant> showKBLayoutTypeChooser(ui_core::WindowContext& w, const QString& localPlatform,
                                          ui_core::OverlayDialogManager& dialogs);

// The dialog's content: two options side by side, each an image and a radio row; the
// highlight and the radio follow KBLayoutType. Choosing stores the option and reads the
// type back; it does not close the dialog.
class KBLayoutTypeChooser : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString value READ value NOTIFY changed)
  Q_PROPERTY(QStringList options READ options CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  KBLayoutTypeChooser(ui_core::WindowContext& w, const QString& localPlatform);
  ~KBLayoutTypeChooser() override;

  QString title() const { return title_; }
  QString value() const { return KBLayoutType().value(); }
  QStringList options() const { return {kKBLayoutTypeISO, kKBLayoutTypeNotISO}; }
  QList<QObject*> buttons() const;
  // "qrc:/assets/kb_layout_iso.svg" or "qrc:/assets/kb_layout_not_iso.svg".
  Q_INVOKABLE QUrl image(const QString& option) const;
  // Finishes once the option is stored and the type read back.
  Q_INVOKABLE void choose(const QString& option);
  QFuture<void> chooseAndWait(const QString& option);

  void attach(ui_core::Dialog& d) { dialog_ = &d; }
  void close();

 signals:
  void changed();

 private:
  ui_core::WindowContext& w_;
  QString title_;
  std::unique_ptr<ui_core::DialogButtonModel> close_;
  QPointer<ui_core::Dialog> dialog_;
};

}  // namespace ui_remote
