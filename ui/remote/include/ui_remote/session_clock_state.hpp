#pragma once
// How long each connected peer's session has lasted, for the connected-time badges of a
// window: once started, the core's "vqk-connected-peers" is read at once and then every
// second, and every read tells the readers, changed or not. One clock per window, started
// by the first badge and never stopped. Window thread.
#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/timers.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_remote {

// The core's answer as peer ID -> whole seconds (a fraction cut off); none when the text
// is not a JSON object. An entry whose value is not a finite number from 0 up to what an
// int64 holds is skipped.
std::optional<QHash<QString, std::int64_t>> parseConnectedPeers(const QString& text);

class SessionClockState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kPeriodMs = 1000;
  static inline const QString kKey = QStringLiteral("vqk-connected-peers");

  // `read`: the core's text for kKey.
  SessionClockState(ui_core::TimerFactory& timers, std::function<QString()> read);
  // The window's clock, made at first use, reading through the window's bridge.
  static SessionClockState& of(ui_core::WindowContext& w);

  // Starts the clock the first time; later calls do nothing.
  void ensureStarted();
  bool started() const { return timer_ != nullptr; }
  const QHash<QString, std::int64_t>& secs() const { return secs_; }
  std::optional<std::int64_t> secsOf(const QString& peer) const;

 signals:
  // After every read the core answered with a readable map.
  void changed();

 private:
  void refresh();

  ui_core::TimerFactory& timers_;
  std::function<QString()> read_;
  QHash<QString, std::int64_t> secs_;
  std::unique_ptr<ui_core::Timer> timer_;
};

}  // namespace ui_remote
