#pragma once
// The Network tab's Wi-Fi low-latency card: switches the background service's guard (it
// pauses AWDL during sessions) through the main option "vqk-wifi-low-latency" and shows
// the guard's state, read every two seconds while the card is shown.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "ui_core/option_keys.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_shell {

// One answer to "vqk-wifi-status"; none when it is not a JSON object or its "up" is
// neither a bool nor null.
struct WifiStatus {
  bool installed = false;
  std::optional<bool> up;  // none: not readable
  bool operator==(const WifiStatus&) const = default;
};
std::optional<WifiStatus> parse_wifi_status(const QString& text);

// The status line for what the card knows.
QString wifi_status_text(ui_core::WindowContext& w, bool installed, std::optional<bool> up, bool on);

class WifiLatency : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString caption READ caption CONSTANT)
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(QString explanation READ explanation CONSTANT)
  Q_PROPERTY(QString serviceLabel READ serviceLabel CONSTANT)
  Q_PROPERTY(QString authorizeLabel READ authorizeLabel CONSTANT)
  Q_PROPERTY(bool on READ on NOTIFY changed)
  Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
  Q_PROPERTY(bool installed READ installed NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
 public:
  static constexpr std::int64_t kPollMs = 2000;
  inline static const QString kStatusKey = QStringLiteral("vqk-wifi-status");
  inline static const QString kOption = ui_core::option_key(ui_core::keys::kVqkWifiLowLatency);

  // The card is shown: a status read at once, then every two seconds until it goes.
  explicit WifiLatency(ui_core::WindowContext& w);
  ~WifiLatency() override;

  QString caption() const;
  QString label() const;
  QString explanation() const;
  QString serviceLabel() const;
  QString authorizeLabel() const;
  // Read at each use, as the card reads it at each build.
  bool on() const;
  bool switchEnabled() const { return installed_ || on(); }
  bool installed() const { return installed_; }
  std::optional<bool> up() const { return up_; }
  bool busy() const { return busy_; }
  QString status() const;

  void refresh();
  Q_INVOKABLE void setOn(bool on);
  Q_INVOKABLE void authorize();

 signals:
  void changed();

 private:
  ui_core::WindowContext& w_;
  bool busy_ = false, installed_ = false;
  std::optional<bool> up_;
  std::unique_ptr<ui_core::Timer> poll_;
};

}  // namespace ui_shell
