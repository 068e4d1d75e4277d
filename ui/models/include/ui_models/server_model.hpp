#pragma once
// The window's model of this device's answering side, as far as the main window shows it:
// the own ID, the one-time password as shown, the password options and the rendezvous
// status number. Its 500 ms tick runs on the window's TimerFactory.
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "ui_core/timers.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_models {

// The core's connect status as far as the UI reads it.
struct ConnectStatus {
  std::int64_t status_num = 0;
  // Present and an integer within range; otherwise left out.
  std::optional<std::int64_t> video_conn_count;
  // "video_conn_count" is there, not null, and no such integer (1.5, "3", too large).
  bool video_conn_count_malformed = false;
};

// None when the text is not a JSON object or its "status_num" is missing or no integer
// (1.5, "3" and 1e2 are none).
std::optional<ConnectStatus> parse_connect_status(const QString& text);

class ServerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* serverId READ serverIdObject CONSTANT)
  Q_PROPERTY(QString passwordText READ passwordText NOTIFY changed)
  Q_PROPERTY(QString approveMode READ approveMode NOTIFY changed)
  Q_PROPERTY(QString verificationMethod READ verificationMethod NOTIFY changed)
 public:
  static constexpr std::int64_t kTickMs = 500;

  explicit ServerModel(ui_core::WindowContext& w);
  ~ServerModel() override;

  // Fields as the core last answered them.
  std::int64_t connectStatusNum = 0;
  bool allowNumericOneTimePassword = false;
  const QString& approveMode() const { return approveMode_; }
  const QString& passwordText() const { return passwordText_; }
  // The stored values when they are allowed ones, else the defaults.
  QString verificationMethod() const;
  QString temporaryPasswordLength() const;
  const QString& rawVerificationMethod() const { return _verificationMethod; }
  const QString& rawTemporaryPasswordLength() const { return _temporaryPasswordLength; }

  // The own ID, grouped as shown.
  ui_core::IDTextEditingController _serverId;
  QObject* serverIdObject() { return &_serverId; }

  // Reads the own ID; a new one is shown grouped.
  QFuture<void> fetchID();
  // Rereads the password options and the one-time password. Single-flight: a call while
  // one runs schedules one more run after it, and every such call completes with that run.
  QFuture<void> updatePasswordModel();
  // Runs of updatePasswordModel that have finished.
  int passwordModelRuns() const { return runs_; }

  QFuture<void> setApproveMode(const QString& mode);
  QFuture<void> setVerificationMethod(const QString& method);
  QFuture<void> setTemporaryPasswordLength(const QString& length);
  QFuture<void> switchAllowNumericOneTimePassword();
  // The main window's start of the service.
  QFuture<void> startService();

  // One tick: the connect status, then the password model.
  QFuture<void> statusTick();

 signals:
  void changed();

 private:
  void run_password_model();
  void finish_password_run();

  ui_core::WindowContext& w_;
  QString _verificationMethod, _temporaryPasswordLength, approveMode_, passwordText_;
  std::unique_ptr<ui_core::Timer> first_tick_, ticks_;
  bool running_ = false;
  int runs_ = 0;
  // The promise of the current run and of the one scheduled after it.
  std::shared_ptr<QPromise<void>> current_, rerun_;
};

}  // namespace ui_models
