#pragma once
// The Printer tab: whether the app's virtual printer for outgoing jobs is ready (or its
// installation, whose answer comes as the global event "install-printer-res"), and how
// print jobs a peer sends here are handled. Every build reloads both.
#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "../controls/tab_state.hpp"
#include "../display/control_row.hpp"

namespace ui_settings {

// What the outgoing group shows.
enum class OutgoingPrinter { unsupported, needsInstalledApp, ready, notInstalled };
OutgoingPrinter outgoing_printer(bool driver_supported, bool app_installed, bool printer_installed);
// The event's outcome: none on success, else the text to show ("msg" as it came; an event
// without a boolean "success" is a failure).
std::optional<QString> install_printer_failure(const QJsonObject& event);

class PrinterTabState : public SettingsTabState {
  Q_OBJECT
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)
 public:
  static inline const QString kInstallEvent = QStringLiteral("install-printer-res");
  explicit PrinterTabState(SettingsPageState& page);
  const QString& error() const { return error_; }
  // The event's handler, as registered.
  void installAnswered(const QJsonObject& event);

 signals:
  void errorChanged();

 protected:
  void build(std::vector<std::unique_ptr<SettingsCard>>& cards) override;

 private:
  void outgoing(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void incoming(std::vector<std::unique_ptr<SettingsCard>>& cards);
  void onRadioChanged(const QString& action);
  void setError(const QString& text);
  QString error_;
  QPointer<SettingsNote> tip_;
};

std::unique_ptr<QObject> make_printer_tab(SettingsPageState& page);

}  // namespace ui_settings
