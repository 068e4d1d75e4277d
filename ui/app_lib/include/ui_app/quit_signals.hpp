#pragma once
// SIGTERM and SIGINT end the event loop in order: the handler only writes a byte to a
// pipe, which the loop reads and answers with `on_signal`.
#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace ui_app {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // One per process.
  explicit QuitSignals(std::function<void(int)> on_signal);
  ~QuitSignals() override;

 private:
  std::function<void(int)> on_signal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ui_app
