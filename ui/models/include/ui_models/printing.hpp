#pragma once
// Print jobs a peer sends to this computer, and screenshots of the peer the user took:
// each ends in a dialog of the session window whose choice goes back to the core.
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

class QQmlEngine;

namespace ui_core {
class Dialog;
class DialogButtonModel;
class WindowContext;
}  // namespace ui_core

namespace ui_models {

// The stored choice for incoming print jobs. Reading it corrects a stored printer that
// is no longer installed (and stores the correction).
struct PrinterOptions {
  QString action;  // "", "selected" or "dismiss"
  QStringList printerNames;
  QString printerName;
  static PrinterOptions load(ui_core::WindowContext& w);
};

// The list shows at least three and at most eight rows; more scroll.
inline constexpr int kPrinterRowHeight = 30;
int printerListHeight(qsizetype printers);

// The "Incoming Print Job" dialog: default or chosen printer, the list, and the boxes for
// keeping the choice. OK answers the core; Cancel answers nothing.
class PrinterDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString tip MEMBER tip CONSTANT)
  Q_PROPERTY(QString defaultLabel MEMBER default_label CONSTANT)
  Q_PROPERTY(QString selectedLabel MEMBER selected_label CONSTANT)
  Q_PROPERTY(QString saveLabel MEMBER save_label CONSTANT)
  Q_PROPERTY(QString dontShowLabel MEMBER dont_show_label CONSTANT)
  Q_PROPERTY(QStringList printerNames READ printerNames CONSTANT)
  Q_PROPERTY(int listHeight READ listHeight CONSTANT)
  Q_PROPERTY(int rowHeight READ rowHeight CONSTANT)
  Q_PROPERTY(QString jobAction READ jobAction NOTIFY changed)
  Q_PROPERTY(QString selectedPrinter READ selectedPrinter NOTIFY changed)
  Q_PROPERTY(bool saveSettings READ saveSettings NOTIFY changed)
  Q_PROPERTY(bool dontShowAgain READ dontShowAgain NOTIFY changed)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  PrinterDialog(ui_core::WindowContext& w, const QUuid& session, std::int32_t job, QString path);
  ~PrinterDialog() override;

  QStringList printerNames() const { return options_.printerNames; }
  int listHeight() const { return printerListHeight(options_.printerNames.size()); }
  int rowHeight() const { return kPrinterRowHeight; }
  const QString& jobAction() const { return job_action_; }
  const QString& selectedPrinter() const { return selected_printer_; }
  bool saveSettings() const { return save_settings_; }
  bool dontShowAgain() const { return dont_show_again_; }
  QList<QObject*> buttons() const;

  Q_INVOKABLE void chooseJobAction(const QString& action);
  // Only while the chosen printer is used.
  Q_INVOKABLE void selectPrinter(const QString& name);
  // Stored at once.
  Q_INVOKABLE void toggleSaveSettings();
  Q_INVOKABLE void toggleDontShowAgain();
  Q_INVOKABLE void submit();
  Q_INVOKABLE void cancel();
  void attach(ui_core::Dialog& d) { dialog_ = &d; }

  QString title, tip, default_label, selected_label, save_label, dont_show_label;

 signals:
  void changed();

 private:
  void close();

  ui_core::WindowContext& w_;
  QUuid session_;
  std::int32_t job_;
  QString path_;
  PrinterOptions options_;
  QString job_action_, selected_printer_;
  bool save_settings_ = false, dont_show_again_ = false;
  std::unique_ptr<ui_core::DialogButtonModel> ok_, cancel_;
  QPointer<ui_core::Dialog> dialog_;
};

// The system's save-file dialog: the path chosen, or none when the user cancelled (or it
// could not open).
class SaveFilePicker {
 public:
  virtual ~SaveFilePicker() = default;
  virtual QFuture<std::optional<QString>> save(const QString& title, const QString& fileName,
                                               const QString& extension) = 0;
};

// Qt Quick's file dialog in the window's engine; without that module every save is
// cancelled, and logged.
std::unique_ptr<SaveFilePicker> qml_save_file_picker(QQmlEngine& engine);

// "screenshot_" and the whole seconds since the epoch, ".png".
QString screenshotFileName(std::int64_t epochMs);

}  // namespace ui_models
