#pragma once
// The AI-control banner's state of one window: asks the device side once a second whether
// automation drives the desktop, and sends the banner's Pause, Resume and Stop. One request
// in flight per window; a poll that comes meanwhile is dropped, a press waits its turn (a
// dropped Stop would leave the AI in control). Window thread.
#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

namespace ui_core {

class Timer;
class WindowContext;

class AutomationIndicator : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool active READ active NOTIFY changed)
  Q_PROPERTY(bool paused READ paused NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(bool warn READ warn NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY changed)
  Q_PROPERTY(QString stopLabel READ stopLabel NOTIFY changed)

 public:
  static constexpr std::int64_t kPollMs = 1000;

  explicit AutomationIndicator(QObject* parent = nullptr);
  explicit AutomationIndicator(WindowContext& window, QObject* parent = nullptr);
  ~AutomationIndicator() override;
  void classBegin() override {}
  void componentComplete() override;

  bool active() const { return active_; }
  bool paused() const { return paused_; }
  QString error() const { return error_.value_or(QString()); }
  // Orange: paused, or the last request failed.
  bool warn() const { return paused_ || error_.has_value(); }
  QString text() const;
  QString toggleLabel() const;
  QString stopLabel() const;
  bool busy() const { return busy_; }

  // Pause while running, Resume while paused.
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void stop();

 signals:
  void changed();

 private:
  void start(WindowContext& window);
  void poll();
  void press(const char* action);
  void send(const char* action);
  void answered(const QString& answer);
  void failed(const QString& why);
  void finish();
  QString lt(const char* zh, const char* en) const;

  QPointer<WindowContext> w_;
  std::unique_ptr<Timer> timer_;
  bool busy_ = false, active_ = false, paused_ = false;
  std::optional<QString> error_;
  std::deque<const char*> presses_;
};

}  // namespace ui_core
