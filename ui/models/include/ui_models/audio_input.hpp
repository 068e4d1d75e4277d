#pragma once
// The choice of the audio input device, for voice calls (each side its own) and for the
// general audio setting; the HUD a session's voice call shows; and the call timer of its
// cards. Window thread.
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

#include "ui_core/timers.hpp"
#include "ui_models/voice_call.hpp"

namespace bridge {
class CorvellaImpl;
}
namespace ui_core {
class WindowContext;
}

namespace ui_models {

struct AudioDevicesInfo {
  QStringList devices;
  QString current;
};

class AudioInput {
 public:
  // `systemSound`: the shown name of the system's own output as an input.
  AudioInput(bridge::CorvellaImpl& impl, QString systemSound);
  explicit AudioInput(ui_core::WindowContext& w);

  // The system's sound when the core can capture it, else "" (the default device).
  QString getDefault();
  QFuture<QString> getAudioInput(bool isCm, bool isVoiceCall);
  // The stored device, or the default when none is.
  QFuture<QString> getValue(bool isCm, bool isVoiceCall);
  // The devices (the system's sound first when it can be captured) and the current one.
  // A device list that is not texts reads as none, which the views hide.
  QFuture<AudioDevicesInfo> getDevicesInfo(bool isCm, bool isVoiceCall);
  // The default is stored as "".
  QFuture<void> setDevice(const QString& device, bool isCm, bool isVoiceCall);

 private:
  bridge::CorvellaImpl& impl_;
  QString systemSound_;
};

// What the HUD of a session's call shows: nothing, or one card.
struct CallHudCard {
  QString title, subtitle;
  bool showTimer = false;
  std::uint32_t accent = 0;
  // The one action hangs up (red).
  static constexpr std::uint32_t kHangUpColor = 0xFFFF3B30;
};
std::optional<CallHudCard> callHudCard(ui_core::WindowContext& w, VoiceCallStatus status, const QString& peerId);

// "07:05"; minutes have at least two digits and go past 59.
QString callTimerText(std::int64_t elapsedMs);

// Counts from its creation on the monotonic clock, redrawn every second.
class CallTimer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text NOTIFY changed)
 public:
  explicit CallTimer(ui_core::TimerFactory& timers, QObject* parent = nullptr);
  QString text() const { return callTimerText(timers_.steady_ms() - start_); }

 signals:
  void changed();

 private:
  ui_core::TimerFactory& timers_;
  std::int64_t start_;
  std::unique_ptr<ui_core::Timer> tick_;
};

}  // namespace ui_models
