#pragma once
// Hold-to-talk speech to text: while the user holds the hotkey the host records the
// microphone (over the "quillon/mobile_voice" channel); on release the recording goes as a
// WAV file to the user's HTTPS speech model and its transcript becomes the result text.
// The configuration is the caller's and never stored here; the API key is never logged.
// Window thread; every wait is bounded, and a cancel or a newer start drops what is still
// in flight (the generation).
#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/timers.hpp"

namespace ui_models {

enum class VqkVoicePhase { idle, starting, recording, recognizing, ready, sending, error };

struct VqkVoiceError {
  QString message;  // shown to the user
};

template <class T>
using VoiceResult = std::expected<T, VqkVoiceError>;

// The hotkey's modifier bits.
inline constexpr std::uint32_t kVoiceModCommand = 0x100000, kVoiceModControl = 0x40000, kVoiceModShift = 0x20000,
                               kVoiceModOption = 0x80000;

struct VqkVoiceConfig {
  QString endpoint;
  QString apiKey;
  bool enabled = false;
  // "key" (logical key id) and "modifiers" (bits above; missing is 0).
  QString hotkeyKey;
  std::uint32_t hotkeyModifiers = 0;
  bool configured() const { return !endpoint.isEmpty() && !apiKey.isEmpty(); }
  // The request address: https, a host, no user, query or fragment; "/responses" at the end.
  VoiceResult<QUrl> uri() const;
};

// Replies larger than this are refused.
inline constexpr qint64 kVoiceMaxReplyBytes = 1 << 20;
inline constexpr std::int64_t kVoiceHeadTimeoutMs = 60'000, kVoiceChunkTimeoutMs = 15'000;

class VqkVoiceEngine : public QObject {
  Q_OBJECT
 public:
  explicit VqkVoiceEngine(ui_core::TimerFactory& timers);
  ~VqkVoiceEngine() override;
  using Done = std::function<void(VoiceResult<QString>)>;
  // The trimmed transcript of a WAV recording. `done` runs once, unless cancel came first.
  void transcribe(const VqkVoiceConfig& config, const QByteArray& wav, Done done);
  // The exchange itself; `content` is the JSON text of the user message's content list,
  // and the answer is parseText of the reply.
  void request(const VqkVoiceConfig& config, const QByteArray& content, int maxTokens, Done done);
  static VoiceResult<QString> parseText(const QJsonValue& json);
  // Aborts the request in flight; its `done` does not run.
  void cancel();
  bool busy() const { return reply_ != nullptr; }

 private:
  struct Exchange;
  void finish(VoiceResult<QString> r);
  ui_core::TimerFactory& timers_;
  std::unique_ptr<QNetworkAccessManager> nam_;
  QPointer<QNetworkReply> reply_;
  std::shared_ptr<Exchange> ex_;
};

// The host's answer to one channel method.
struct VoiceChannelReply {
  enum Kind { ok, platformError, otherError } kind = ok;
  QVariant value;   // "level": a number or null; "stop": the WAV bytes or null
  QString message;  // a platform error's message, possibly empty
};

// The host's recorder behind "quillon/mobile_voice".
class VoiceChannel {
 public:
  virtual ~VoiceChannel() = default;
  // "start", "level", "stop" or "cancel"; `done` runs once on the window thread.
  virtual void invoke(const QString& method, std::function<void(VoiceChannelReply)> done) = 0;
};

struct VoiceKeyEvent {
  enum Type { down, up, repeat } type = down;
  QString key;
  // The modifier bits held now.
  std::uint32_t modifiers = 0;
};

// Phases of every session, as the last one changed.
class VqkVoiceActivity : public QObject {
  Q_OBJECT
 public:
  static VqkVoiceActivity& instance();
  VqkVoicePhase phase() const { return phase_; }
  void set(VqkVoicePhase p);
 signals:
  void changed();

 private:
  VqkVoicePhase phase_ = VqkVoicePhase::idle;
};

inline constexpr std::int64_t kVoiceStartTimeoutMs = 20'000, kVoiceLevelMs = 80, kVoiceTickMs = 1000;
inline constexpr int kVoiceMaxSeconds = 120;
inline constexpr qsizetype kVoiceMinRecordingBytes = 11000;

class VqkVoiceSession : public QObject {
  Q_OBJECT
 public:
  VqkVoiceSession(VoiceChannel& channel, ui_core::TimerFactory& timers, VqkVoiceConfig config,
                  std::function<bool()> canInput);
  ~VqkVoiceSession() override;

  bool handleKey(const VoiceKeyEvent& e);
  void start();
  void finish();
  void cancel();
  void releaseRecording();
  void dispose();

  VqkVoicePhase phase() const { return phase_; }
  const QString& resultText() const { return resultText_; }
  const QString& errorText() const { return errorText_; }
  double level() const { return level_; }
  int elapsedSeconds() const { return elapsed_; }
  VqkVoiceEngine& engine() { return engine_; }
  bool hotkeyEnabled = true;
  bool hotkeySuppressed = false;
  // A light tap when recording begins; failures are the host's.
  std::function<void()> haptic;

 signals:
  void changed();

 private:
  void changed_();
  void fail(const QString& message);
  void tick();
  void pollLevel();
  void stopTimers();

  VoiceChannel& channel_;
  ui_core::TimerFactory& timers_;
  VqkVoiceEngine engine_;
  VqkVoiceConfig config_;
  std::function<bool()> canInput_;
  VqkVoicePhase phase_ = VqkVoicePhase::idle;
  QString resultText_, errorText_;
  double level_ = 0;
  int elapsed_ = 0;
  bool disposed_ = false, levelPollBusy_ = false;
  std::uint64_t generation_ = 0;
  std::optional<QString> heldKey_;
  double peakDb_ = -160;
  std::unique_ptr<ui_core::Timer> levelTimer_, tickTimer_, startTimer_;
};

}  // namespace ui_models
